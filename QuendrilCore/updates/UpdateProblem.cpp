/*
 * Maps each UpdateProblem case to the name the log records, one string per enumerator, spelled as
 * in the enum.
 */
#include "QuendrilCore/updates/UpdateProblem.h"

const char* caseName(UpdateProblem problem)
{
    switch (problem) {
    case UpdateProblem::wrongSize:
        return "wrongSize";
    case UpdateProblem::wrongHash:
        return "wrongHash";
    case UpdateProblem::badSignature:
        return "badSignature";
    case UpdateProblem::wrongBundleID:
        return "wrongBundleID";
    case UpdateProblem::wrongBuild:
        return "wrongBuild";
    case UpdateProblem::notNewer:
        return "notNewer";
    case UpdateProblem::badCodeSignature:
        return "badCodeSignature";
    case UpdateProblem::cannotUnzip:
        return "cannotUnzip";
    case UpdateProblem::needsNewerMacOS:
        return "needsNewerMacOS";
    case UpdateProblem::doesNotStart:
        return "doesNotStart";
    }
    // Reached only for a value that matches no enumerator, such as one cast from an out-of-range
    // integer.
    return "unknown";
}
