#pragma once

#include <QString>

#include <functional>

// Tests that change what a process cannot undo (a mount namespace, a seccomp filter) run their
// body in a forked child. The body returns its failures as text: empty text means it passed, and
// text starting with "SKIP" that the child could not be set up, which the test turns into
// GTEST_SKIP with the reason. A crash of the child is a failure too.
//
//   const QString report = inPrivateTmpfs(mountPoint.path(), [&] { return checks(); });
//   if (report.startsWith(u"SKIP"))
//       GTEST_SKIP() << report.toStdString();
//   EXPECT_EQ(report, QString());

// Runs `body` in a forked child.
[[nodiscard]] QString inChild(const std::function<QString()>& body);

// Runs `body` in a forked child with a private mount namespace (and, when not root, a user
// namespace that maps the user to root) and a fresh tmpfs mounted at `mountPoint` with `options`.
[[nodiscard]] QString inPrivateTmpfs(const QString& mountPoint,
                                     const std::function<QString()>& body,
                                     const char* options = "size=256k,mode=0755");
