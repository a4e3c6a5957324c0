// The application object's loop and end request, the message boxes and the blocking wait.
#include "platform/linux/application.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <string>
#include <vector>

#include "platform/linux/timer.hpp"
#include "protocol/cp1250.hpp"
#include "support.hpp"

namespace vendilox::platform::qt {
namespace {

using test::WaitUntil;

// Records the boxes the application shows, answered at once.
class EchoedBoxes {
  public:
    // Returns an echo that appends each shown box to Lines as "kind: text", so ShowException's
    // title and text arrive as "box: Vendilox: …". The lambda captures this, so the EchoedBoxes
    // must outlive every QtMessageBox given the echo.
    TEcho Echo() {
        return [this](std::string_view kind, std::string_view text) {
            Lines.push_back(std::string(kind) + ": " + std::string(text));
        };
    }
    std::vector<std::string> Lines;
};

// Runs OnShow from inside the show event, so a test can act at the moment Run first shows the main
// window.
class ShowingWindow : public QWidget {
  public:
    std::function<void()> OnShow;

  protected:
    void showEvent(QShowEvent*) override {
        if (OnShow)
            OnShow();
    }
};

// A safety net: a loop that the test expects to end would otherwise hang the whole run.
struct Watchdog {
    // Single-shot after 5000 ms: if the loop under test has not ended by then, it records fired
    // and calls Terminate so Run returns and the test fails instead of hanging. The lambda
    // captures app by reference, so app must outlive the watchdog.
    explicit Watchdog(QtApplication& app) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            fired = true;
            app.Terminate();
        });
        timer.start(5000);
    }
    QTimer timer;
    bool fired = false;
};

// Terminate is called from the first show event, before Run reaches its loop. Run must return at
// once, keeping exit code 1, rather than waiting for the watchdog.
TEST(QtApplicationTest, EndRequestedDuringTheFirstShowSkipsTheLoop) {
    EchoedBoxes boxes;
    QtMessageBox messageBoxes(boxes.Echo());
    QtApplication app(messageBoxes);
    ShowingWindow window;
    window.OnShow = [&] {
        app.SetExitCode(1);
        app.Terminate();
    };
    app.SetMainWindow(&window);
    Watchdog watchdog(app);

    app.Run();

    EXPECT_FALSE(watchdog.fired) << "Run waited for more than the first show event";
    EXPECT_TRUE(app.Terminated());
    EXPECT_EQ(app.ExitCode(), 1);
}

// Terminate does not cut the running handler short. The nested loop, standing in for a box, still
// runs until its own 20 ms quit, and the handler reaches its last step before Run returns; steps
// records that order.
TEST(QtApplicationTest, EndTakesEffectWhenTheRequestingHandlerHasFinished) {
    EchoedBoxes boxes;
    QtMessageBox messageBoxes(boxes.Echo());
    QtApplication app(messageBoxes);
    ShowingWindow window;
    app.SetMainWindow(&window);
    std::vector<std::string> steps;
    QtTimer timer(app, 1);
    timer.SetOnTimer([&] {
        steps.push_back("tick");
        // Stopped before the nested loop runs, so a second tick cannot fire inside it and steps
        // holds exactly one "tick".
        timer.Stop();
        app.Terminate();
        steps.push_back("after request");
        // A nested loop (a message box) opened after the request runs to its own end.
        QEventLoop nested;
        QTimer::singleShot(20, &nested, [&] {
            steps.push_back("nested loop ended by its owner");
            nested.quit();
        });
        nested.exec();
        steps.push_back("handler done");
    });
    timer.Start();
    Watchdog watchdog(app);

    app.Run();

    EXPECT_FALSE(watchdog.fired);
    EXPECT_EQ(steps, (std::vector<std::string>{"tick", "after request",
                                               "nested loop ended by its owner", "handler done"}));
}

// The expected lines show a full stop added to a text without one, and none added to a text that
// already ends with one. Each line is prefixed with the title as "Vendilox: ".
TEST(QtApplicationTest, ShowExceptionUsesTheTitleAndTheErrorText) {
    EchoedBoxes boxes;
    QtMessageBox messageBoxes(boxes.Echo());
    QtApplication app(messageBoxes);
    app.SetTitle("Vendilox");
    app.ShowException("'1x' is not a valid integer value");
    app.ShowException("Soubor nelze vytvořit."_w1250);
    EXPECT_EQ(boxes.Lines, (std::vector<std::string>{
                               "box: Vendilox: '1x' is not a valid integer value.",
                               "box: Vendilox: " + std::string("Soubor nelze vytvořit."_w1250)}));
}

// One parameter row: the box's icon and owner kind, and the icon, modality and parenting the shown
// QMessageBox must have. name becomes the test-name suffix.
struct BoxCase {
    const char* name;
    TBoxIcon icon;
    TBoxOwner owner;
    QMessageBox::Icon expectedIcon;
    Qt::WindowModality expectedModality;
    bool expectOwner;
};

class QtMessageBoxTest : public testing::TestWithParam<BoxCase> {};

// A real box on the offscreen display, answered by the test once it is up.
TEST_P(QtMessageBoxTest, ShowsOneOkButtonAndReturnsWhenAnswered) {
    const BoxCase& c = GetParam();
    QWidget owner;
    owner.show();
    // Built without an echo, so Show puts up a real box and blocks until it is answered.
    QtMessageBox boxes;
    boxes.SetOwnerWindow(&owner);

    bool seen = false;
    QTimer poll;
    // Runs every 5 ms inside Show's blocking wait. It checks the one visible QMessageBox and
    // clicks Ok, which is what lets Show return.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible())
                continue;
            seen = true;
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Chybné údaje"));
            EXPECT_EQ(box->text(), QStringLiteral("Částka musí být číslo!"));
            EXPECT_EQ(box->icon(), c.expectedIcon);
            EXPECT_EQ(box->windowModality(), c.expectedModality);
            EXPECT_EQ(box->parentWidget() == &owner, c.expectOwner);
            EXPECT_EQ(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start(5);
    QTimer giveUp;
    giveUp.setSingleShot(true);
    // If no box is ever recognised and answered, this closes whatever modal widget is active after
    // 5 s. Show then returns with seen still false, and the test fails instead of hanging.
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    giveUp.start(5000);

    boxes.Show("Chybné údaje"_w1250, "Částka musí být číslo!"_w1250, c.icon, c.owner);
    EXPECT_TRUE(seen);
}

// TaskModal maps to an application-modal box without a parent, None to a non-modal box, and Window
// to a window-modal box parented to the owner. Error appears as QMessageBox::Critical.
INSTANTIATE_TEST_SUITE_P(
    Kinds, QtMessageBoxTest,
    testing::Values(BoxCase{"InformationTaskModal", TBoxIcon::Information, TBoxOwner::TaskModal,
                            QMessageBox::Information, Qt::ApplicationModal, false},
                    BoxCase{"WarningWithoutOwner", TBoxIcon::Warning, TBoxOwner::None,
                            QMessageBox::Warning, Qt::NonModal, false},
                    BoxCase{"ErrorOwnedByTheWindow", TBoxIcon::Error, TBoxOwner::Window,
                            QMessageBox::Critical, Qt::WindowModal, true}),
    [](const testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

// The timer falls due during the 50 ms BlockingWait, yet ticks must stay 0 until the wait returns.
// WaitUntil then runs the loop, and the delayed tick fires exactly once.
TEST(QtClockTest, BlockingWaitHandlesNothingUntilItIsOver) {
    test::RecordingApplication app;
    QtTimer timer(app, 5);
    int ticks = 0;
    timer.SetOnTimer([&] {
        ++ticks;
        // Stopping on the first tick keeps ticks at 1, so the final check counts the single
        // delayed tick.
        timer.Stop();
    });
    timer.Start();
    QtClock clock;
    QElapsedTimer elapsed;
    elapsed.start();

    clock.BlockingWait(50);

    EXPECT_GE(elapsed.elapsed(), 50);
    EXPECT_EQ(ticks, 0) << "a tick ran inside the wait";
    EXPECT_TRUE(WaitUntil([&] { return ticks == 1; })) << "the tick due meanwhile comes after it";
}

}  // namespace
}  // namespace vendilox::platform::qt
