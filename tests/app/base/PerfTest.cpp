#include "QuendrilPad/base/Perf.h"

#include "InChild.h"
#include "QuendrilPad/base/Log.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Perf reads its switch once per process, so each case runs in a child of its own.
QString linesWith(const char* value, const std::function<void()>& probes)
{
    return inChild([&]() -> QString {
        if (value)
            ::setenv("QUENDRIL_PERF", value, 1);
        else
            ::unsetenv("QUENDRIL_PERF");
        QStringList seen;
        Log::setSink([&](LogCategory category, const QString& line) {
            if (category == LogCategory::perf)
                seen.append(line.section(u' ', 0, -3));
        });
        probes();
        return seen.join(u'|');
    });
}

void typicalRun()
{
    Perf::editorDrew(); // the first drawing after launch
    Perf::editorDrew(); // a drawing with no key pending
    Perf::begin(QStringLiteral("keystroke→draw"));
    Perf::begin(QStringLiteral("keystroke→draw"));
    Perf::editorDrew(); // two keys, one drawing
    Perf::end(QStringLiteral("search")); // never begun
    Perf::begin(QStringLiteral("search"));
    Perf::end(QStringLiteral("search"));
}

} // namespace

TEST(Perf, OnlyOneTurnsTheProbesOn)
{
    EXPECT_EQ(linesWith(nullptr, typicalRun), QString());
    EXPECT_EQ(linesWith("true", typicalRun), QString());
    EXPECT_EQ(linesWith("1", typicalRun),
              QStringLiteral("PERF launch→first editor draw|PERF keystroke→draw|PERF search"));
}

TEST(Perf, TheProcessStartIsReadFromTheKernel)
{
    const double ms = Perf::msSinceProcessStart();
    EXPECT_GT(ms, 0);
    // This test binary started moments ago, not minutes.
    EXPECT_LT(ms, 120'000);
}
