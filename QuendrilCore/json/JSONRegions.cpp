/*
 * Finds JSON objects and arrays that start their own line in running text. find walks the text
 * line by line and skips leading spaces and tabs. For each line that opens with a bracket, it asks
 * scanCandidate where the value could end and then confirms it with JSONFormatter::isValid. One
 * step budget is shared by the bracket scans and by the validation charge. When the budget runs
 * out, the regions found so far are returned.
 */
#include "QuendrilCore/json/JSONRegions.h"

#include "QuendrilCore/json/JSONFormatter.h"

namespace {

// Result of one scan: ended sets the end position, failed means no value starts at this bracket,
// and outOfBudget stops the whole search.
enum class Candidate { ended, failed, outOfBudget };

// Scans the candidate that begins with the bracket at `start` for where it could end, spending
// one step per code unit.
Candidate scanCandidate(const char16_t* text, qsizetype length, qsizetype start, qint64& budget,
                        qsizetype& candidateEnd)
{
    // Brackets are counted but not matched by kind, and strings are tracked only so that their
    // contents are ignored; isValid decides whether the candidate really is JSON.
    qsizetype depth = 0;
    bool inString = false;
    for (qsizetype i = start; i < length; ++i) {
        if (budget == 0)
            return Candidate::outOfBudget;
        --budget;
        const char16_t c = text[i];
        // A raw LF cannot occur in a JSON string, so it fails the candidate there; outside a
        // string it ends the candidate only at depth 0. For "{\"a\":\n1}\n" the first LF is passed
        // over at depth 1 and the second one ends the candidate.
        if (c == u'\n') {
            if (inString)
                return Candidate::failed;
            if (depth == 0) {
                candidateEnd = i;
                return Candidate::ended;
            }
            continue;
        }
        if (inString) {
            if (c == u'"') {
                inString = false;
            } else if (c == u'\\') {
                ++i; // the escaped unit is looked at no further
                if (i < length) {
                    if (budget == 0)
                        return Candidate::outOfBudget;
                    --budget;
                }
            }
            continue;
        }
        switch (c) {
        case u'"':
            inString = true;
            break;
        case u'{':
        case u'[':
            ++depth;
            break;
        case u'}':
        case u']':
            // A closer with no opener fails the candidate at once.
            if (--depth < 0)
                return Candidate::failed;
            break;
        default:
            break;
        }
    }
    // Reaching the end of the text counts as an end only when every bracket is closed and no
    // string is open.
    if (depth != 0 || inString)
        return Candidate::failed;
    candidateEnd = length;
    return Candidate::ended;
}

qsizetype nextLineStart(const char16_t* text, qsizetype length, qsizetype from)
{
    while (from < length && text[from] != u'\n')
        ++from;
    return from < length ? from + 1 : length;
}

} // namespace

namespace JSONRegions {

QList<TextRange> find(QStringView units, std::optional<TextRange> limit)
{
    QList<TextRange> regions;
    const qsizetype length = units.size();
    if (length == 0)
        return regions;
    const char16_t* const text = units.utf16();
    // The budget is shared by every candidate; for 1,000 units it is 1,004,000 steps.
    qint64 budget = 4 * qint64(length) + 1'000'000;

    qsizetype position = 0;
    while (position < length) {
        const qsizetype lineStart = position;
        while (position < length && (text[position] == u' ' || text[position] == u'\t'))
            ++position;
        if (position == length)
            break;
        if (text[position] != u'{' && text[position] != u'[') {
            position = nextLineStart(text, length, position);
            continue;
        }
        const qsizetype start = position;
        // Candidates come in ascending order, so once one starts past the limit none after it can
        // overlap the limit.
        if (limit && start > limit->upper)
            break;
        qsizetype end = 0;
        const Candidate candidate = scanCandidate(text, length, start, budget, end);
        if (candidate == Candidate::outOfBudget)
            break;
        if (candidate == Candidate::ended) {
            // Validation is charged one step per unit of the candidate, which can push the budget
            // below zero; the check below catches that.
            budget -= end - start;
            const bool valid = JSONFormatter::isValid(units.sliced(start, end - start));
            if (valid) {
                if (!limit || (start <= limit->upper && end >= limit->lower))
                    regions.append(TextRange{start, end});
                // Scanning resumes at the LF after the value, which the next pass skips as a line
                // without a bracket.
                position = end;
            }
            if (budget <= 0)
                break;
            if (valid)
                continue;
        }
        // The lines inside a failed candidate may hold values of their own.
        position = nextLineStart(text, length, lineStart);
    }
    return regions;
}

} // namespace JSONRegions
