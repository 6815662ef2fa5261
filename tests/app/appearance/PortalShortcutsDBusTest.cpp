/*
 * Checks PortalShortcuts against FakeShortcutsPortal, a fake portal served on the session bus. The
 * tests cover how key combinations become portal trigger strings, binding two shortcuts and
 * running only the callback of the one activated, and keeping just the shortcuts the portal's
 * answer gives triggers. They also cover ending the old session when binding again, and refusals
 * or an absent portal. The fixture's bind helper starts a binding and waits for its outcome
 * callback. Each shortcut's callback bumps its own counter, so a test can tell which one ran.
 */
#include "QuendrilPad/appearance/PortalShortcuts.h"

#include "Eventually.h"
#include "FakeShortcutsPortal.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Outcome = PortalShortcuts::Outcome;

class PortalShortcutsDBusTest : public ::testing::Test {
protected:
    // Every test on this fixture stops at setup unless QUENDRIL_IN_PRIVATE_SESSION is exactly "1".
    void SetUp() override { ASSERT_EQ(qgetenv("QUENDRIL_IN_PRIVATE_SESSION"), "1"); }

    // The two shortcuts, in the order the fake should receive them: id, description, preferred
    // trigger in the portal's form, and a callback that counts into shown or noted.
    std::vector<PortalShortcuts::Shortcut> both()
    {
        return {{"show-hide", "Show or hide Quendril Pad", "CTRL+ALT+s", [this] { ++shown; }},
                {"quick-note", "Open a quick note", "LOGO+space", [this] { ++noted; }}};
    }

    // Binds and waits for the outcome.
    std::optional<Outcome> bind(PortalShortcuts& portal)
    {
        // Captured by reference: the bind callback writes here once the portal answers.
        std::optional<Outcome> outcome;
        portal.bind(both(), [&](Outcome answer) { outcome = answer; });
        EXPECT_EVENTUALLY(outcome.has_value());
        // If no answer came, the expectation above has already failed, and nullopt is returned so
        // the caller's comparison with an Outcome fails too.
        return outcome;
    }

    int shown = 0;
    int noted = 0;
};

} // namespace

// Modifiers come out in the order CTRL, ALT, SHIFT, LOGO. "hyper" expands to all four and "super"
// becomes LOGO; letters and "space" keep their case, while function keys are capitalised.
TEST(PortalShortcuts, TriggersInTheXdgShortcutForm)
{
    struct Row {
        const char* text;
        const char* trigger;
    };
    for (const Row& row :
         {Row{"ctrl+alt+s", "CTRL+ALT+s"}, Row{"hyper+f5", "CTRL+ALT+SHIFT+LOGO+F5"},
          Row{"super+space", "LOGO+space"}, Row{"alt+shift+1", "ALT+SHIFT+1"},
          Row{"ctrl+f12", "CTRL+F12"}}) {
        SCOPED_TRACE(row.text);
        // The parse result is dereferenced, so every row here must be a combination KeyCombo
        // accepts.
        EXPECT_EQ(PortalShortcuts::trigger(*KeyCombo::parse(QString(row.text))), row.trigger);
    }
}

TEST_F(PortalShortcutsDBusTest, BindsBothAndRunsTheOneActivated)
{
    FakeShortcutsPortal fake;
    ASSERT_TRUE(fake.isServing());
    PortalShortcuts portal;

    ASSERT_EQ(bind(portal), Outcome::bound);
    EXPECT_TRUE(portal.isBound());
    // One bind makes exactly one session, and the shortcuts are bound in that same session.
    ASSERT_EQ(fake.sessions.size(), 1);
    EXPECT_EQ(fake.boundSession, fake.sessions[0]);
    ASSERT_EQ(fake.bound.size(), 2);
    EXPECT_EQ(fake.bound[0].id, "show-hide");
    EXPECT_EQ(fake.bound[0].options.value("preferred_trigger").toString(), "CTRL+ALT+s");
    EXPECT_EQ(fake.bound[0].options.value("description").toString(), "Show or hide Quendril Pad");
    EXPECT_EQ(fake.bound[1].id, "quick-note");
    EXPECT_EQ(fake.bound[1].options.value("preferred_trigger").toString(), "LOGO+space");

    // Another session's shortcut is not ours; signals arrive in order, so once the second one
    // has run, the first would have.
    fake.activate(fake.sessions[0] + "_other", "show-hide");
    fake.activate(fake.sessions[0], "quick-note");
    EXPECT_EVENTUALLY(noted == 1);
    // Zero shows that the activation tagged with the other session's handle was ignored.
    EXPECT_EQ(shown, 0);
    fake.activate(fake.sessions[0], "show-hide");
    EXPECT_EVENTUALLY(shown == 1);
}

// Each row shapes the fake's answer: ids left out of it, ids listed without a trigger, whether
// triggers are described, and whether the list is there at all. Every row still counts as bound;
// only boundIds differs. With no list in the answer, both ids stay bound.
TEST_F(PortalShortcutsDBusTest, OnlyTheShortcutsTheAnswerGivesKeysAreBound)
{
    struct Row {
        const char* name;
        QStringList leftOut;
        QStringList withoutTrigger;
        bool describesTriggers;
        QStringList boundIds;
        bool listsShortcuts = true;
    };
    const Row rows[] = {
        {"all", {}, {}, true, {"show-hide", "quick-note"}},
        {"triggers not described", {}, {}, false, {"show-hide", "quick-note"}},
        {"one left out", {"show-hide"}, {}, true, {"quick-note"}},
        {"one without a trigger", {}, {"quick-note"}, true, {"show-hide"}},
        {"none", {"show-hide", "quick-note"}, {}, true, {}},
        {"an answer without the list", {}, {}, true, {"show-hide", "quick-note"}, false},
    };
    FakeShortcutsPortal fake;
    ASSERT_TRUE(fake.isServing());
    PortalShortcuts portal;
    // One portal serves all rows, so each bind replaces the previous row's set.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.leftOut = row.leftOut;
        fake.withoutTrigger = row.withoutTrigger;
        fake.describesTriggers = row.describesTriggers;
        fake.listsShortcuts = row.listsShortcuts;
        EXPECT_EQ(bind(portal), Outcome::bound);
        EXPECT_EQ(portal.boundIds(), row.boundIds);
    }
    portal.close();
    // Closing empties the bound set.
    EXPECT_EQ(portal.boundIds(), QStringList());
}

TEST_F(PortalShortcutsDBusTest, BindingAgainEndsTheOldSession)
{
    FakeShortcutsPortal fake;
    ASSERT_TRUE(fake.isServing());
    PortalShortcuts portal;
    ASSERT_EQ(bind(portal), Outcome::bound);
    // The second bind opens a second session on the same PortalShortcuts.
    ASSERT_EQ(bind(portal), Outcome::bound);

    ASSERT_EQ(fake.sessions.size(), 2);
    EXPECT_EVENTUALLY(fake.closedSessions == QStringList{fake.sessions[0]});
    // An activation on the replaced session runs nothing; only the second session's quick-note
    // reaches its callback.
    fake.activate(fake.sessions[0], "show-hide");
    fake.activate(fake.sessions[1], "quick-note");
    EXPECT_EVENTUALLY(noted == 1);
    EXPECT_EQ(shown, 0);

    portal.close();
    EXPECT_FALSE(portal.isBound());
    // Closing ends the remaining session, so the fake has then seen both closed, in order.
    EXPECT_EVENTUALLY(fake.closedSessions.size() == 2);
    EXPECT_EQ(fake.closedSessions.value(1), fake.sessions[1]);
}

TEST_F(PortalShortcutsDBusTest, RefusalsAndAMissingPortal)
{
    {
        FakeShortcutsPortal fake;
        ASSERT_TRUE(fake.isServing());
        PortalShortcuts portal;

        // A non-zero response to session creation is a refusal, and no bind is then attempted.
        fake.createResponse = 1;
        EXPECT_EQ(bind(portal), Outcome::refused);
        EXPECT_EQ(fake.bindCalls, 0);

        fake.createResponse = 0;
        // Creation succeeds but the bind is refused, so a session exists and has to be closed
        // again.
        fake.bindResponse = 2;
        EXPECT_EQ(bind(portal), Outcome::refused);
        EXPECT_FALSE(portal.isBound());
        ASSERT_EQ(fake.sessions.size(), 1);
        // The session of a refused binding is not left open.
        EXPECT_EVENTUALLY(fake.closedSessions == fake.sessions);
    }

    // The fake was destroyed with the block above, so nothing serves the portal and the outcome is
    // notOffered.
    PortalShortcuts portal;
    EXPECT_EQ(bind(portal), Outcome::notOffered);
    EXPECT_FALSE(portal.isBound());
}
