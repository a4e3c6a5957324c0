// The close path of the main window (platform/window.hpp, IWindowFrame), run against every
// implementation through its driver: which close requests reach the program and which are
// refused, what a granted one does, and the rebuild that gives the caption bar its close button.
// The program's side is a stand-in whose close query answers as the window object's CanClose.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver.hpp"
#include "platform/window.hpp"
#include "window_under_test.hpp"

namespace vendilox::platform::contract {

// The window object's events: counts them, and answers the close query with canClose.
struct CloseEvents final : IWindowEvents {
    void FormShow() override { ++shows; }
    bool FormCloseQuery() override {
        ++queries;
        if (queryFails)
            throw std::runtime_error("query failed");
        return canClose;
    }
    void FormClose() override {
        ++closes;
        if (duringClose)
            duringClose();
    }

    bool canClose = false;
    bool queryFails = false;
    std::function<void()> duringClose;
    int shows = 0;
    int queries = 0;
    int closes = 0;
};

template <class D>
class ClosePathContract : public testing::Test {
  protected:
    // A fresh implementation with its window shown and the events attached.
    struct TRun {
        TRun() : window(driver.MakeWindow()) {
            window->Frame().SetEvents(&events);
            window->Show();
        }
        ~TRun() { window->Frame().SetEvents(nullptr); }
        core::WindowFrame& Frame() { return window->Frame(); }
        // What the close timer's tick does to the window: closing allowed, then the close button.
        void CloseTimerTick() {
            events.canClose = true;
            Frame().AddSystemMenuIcon();
        }

        D driver;
        CloseEvents events;
        std::unique_ptr<WindowUnderTest> window;
    };
};

TYPED_TEST_SUITE_P(ClosePathContract);

// Every close request, the program's and the system's, goes through the close query while the
// run goes on; once the end has been requested, none reaches the program any more.
TYPED_TEST_P(ClosePathContract, CloseRequestIsGrantedOnlyWhenTheProgramAllowsIt) {
    enum class TVia { Program, System };
    struct TRow {
        const char* Name;
        bool DebugMode;     // closing allowed from the start
        bool TimerTicked;   // the close timer has ticked once
        bool EndRequested;  // the application was asked to end before the request
        TVia Via;
        bool ExpectAsked;  // the close query ran
        bool ExpectGranted;
    };
    const TRow rows[] = {
        {"before the first close-timer tick, program", false, false, false, TVia::Program, true,
         false},
        {"before the first close-timer tick, system", false, false, false, TVia::System, true,
         false},
        {"after the first close-timer tick, program", false, true, false, TVia::Program, true,
         true},
        {"after the first close-timer tick, system", false, true, false, TVia::System, true, true},
        {"debug mode before any tick, system", true, false, false, TVia::System, true, true},
        {"after the end was requested, program", true, true, true, TVia::Program, false, false},
        {"after the end was requested, system", true, true, true, TVia::System, false, false},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        typename TestFixture::TRun run;
        run.events.canClose = row.DebugMode;
        if (row.TimerTicked) {
            run.CloseTimerTick();
            // The rebuild for the close button raises the show event once more.
            EXPECT_TRUE(run.driver.RunUntil([&] { return run.events.shows == 2; }, 2000));
            EXPECT_TRUE(run.Frame().HasSystemMenuIcon());
        }
        if (row.EndRequested)
            run.driver.Application().Terminate();

        if (row.Via == TVia::Program) {
            run.Frame().Close();
        } else {
            run.window->RequestCloseBySystem();
        }

        EXPECT_EQ(run.events.queries, row.ExpectAsked ? 1 : 0);
        EXPECT_EQ(run.events.closes, row.ExpectGranted ? 1 : 0);
        EXPECT_EQ(run.driver.Application().Terminated(), row.ExpectGranted || row.EndRequested);
        EXPECT_EQ(run.window->Visible(), !row.ExpectGranted);
        if (row.ExpectGranted) {
            // Closed once: a further request, however it comes, is not put to the program.
            run.window->RequestCloseBySystem();
            run.Frame().Close();
            EXPECT_EQ(run.events.queries, 1);
            EXPECT_EQ(run.events.closes, 1);
        }
        EXPECT_TRUE(run.driver.Exceptions().empty());
    }
}

// A close request made while the close runs (FormClose showing a box, a signal meanwhile) is
// refused without asking the program again.
TYPED_TEST_P(ClosePathContract, CloseRequestDuringTheCloseIsRefused) {
    typename TestFixture::TRun run;
    run.events.canClose = true;
    run.events.duringClose = [&] {
        run.window->RequestCloseBySystem();
        run.Frame().Close();
    };
    run.Frame().Close();
    EXPECT_EQ(run.events.queries, 1);
    EXPECT_EQ(run.events.closes, 1);
    EXPECT_TRUE(run.driver.Application().Terminated());
    EXPECT_FALSE(run.window->Visible());
}

// A window that no program handles has nothing to hold it open: its close is granted.
TYPED_TEST_P(ClosePathContract, CloseWithoutEventsIsGranted) {
    TypeParam driver;
    std::unique_ptr<WindowUnderTest> window = driver.MakeWindow();
    window->Show();
    window->Frame().Close();
    EXPECT_TRUE(driver.Application().Terminated());
    EXPECT_FALSE(window->Visible());
}

// What escapes the close query of a system request is shown, and the window stays.
TYPED_TEST_P(ClosePathContract, FailingCloseQueryOfASystemRequestIsShownAndRefuses) {
    typename TestFixture::TRun run;
    run.events.canClose = true;
    run.events.queryFails = true;
    run.window->RequestCloseBySystem();
    EXPECT_EQ(run.driver.Exceptions(), std::vector<std::string>{"query failed"});
    EXPECT_EQ(run.events.closes, 0);
    EXPECT_FALSE(run.driver.Application().Terminated());
    EXPECT_TRUE(run.window->Visible());
}

// The window is not rebuilt for its close button while a box is open: the rebuild waits for the
// last box to be answered and then runs once, on a later turn of the loop.
TYPED_TEST_P(ClosePathContract, RebuildForTheCloseButtonWaitsForTheLastBox) {
    typename TestFixture::TRun run;
    run.Frame().BoxOpen(true);
    run.Frame().BoxOpen(true);  // a box shown from within the first one's loop
    run.CloseTimerTick();
    EXPECT_TRUE(run.Frame().HasSystemMenuIcon());
    run.driver.RunFor(50);
    EXPECT_EQ(run.events.shows, 1);

    run.Frame().BoxOpen(false);
    run.driver.RunFor(50);
    EXPECT_EQ(run.events.shows, 1);  // one box is still open

    run.Frame().BoxOpen(false);
    EXPECT_EQ(run.events.shows, 1);  // not within the handler that answered the box
    EXPECT_TRUE(run.driver.RunUntil([&] { return run.events.shows == 2; }, 2000));
    run.driver.RunFor(50);
    EXPECT_EQ(run.events.shows, 2);
    EXPECT_TRUE(run.window->Visible());
}

// A close granted while a box holds the rebuild back leaves nothing to rebuild.
TYPED_TEST_P(ClosePathContract, CloseWhileARebuildWaitsDropsTheRebuild) {
    typename TestFixture::TRun run;
    run.Frame().BoxOpen(true);
    run.CloseTimerTick();
    run.Frame().Close();
    EXPECT_TRUE(run.driver.Application().Terminated());
    run.Frame().BoxOpen(false);
    run.driver.RunFor(50);
    EXPECT_EQ(run.events.shows, 1);
    EXPECT_FALSE(run.window->Visible());
}

REGISTER_TYPED_TEST_SUITE_P(ClosePathContract, CloseRequestIsGrantedOnlyWhenTheProgramAllowsIt,
                            CloseRequestDuringTheCloseIsRefused, CloseWithoutEventsIsGranted,
                            FailingCloseQueryOfASystemRequestIsShownAndRefuses,
                            RebuildForTheCloseButtonWaitsForTheLastBox,
                            CloseWhileARebuildWaitsDropsTheRebuild);

}  // namespace vendilox::platform::contract
