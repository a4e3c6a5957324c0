// The Qt platform as the program's entry uses it: the window's components as designed, the
// close on a termination signal, and what unattended mode reports.
#include "platform/linux/platform.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "protocol/cp1250.hpp"
#include "support.hpp"

namespace vendilox::platform::qt {
namespace {

using test::WaitUntil;

// Stands in for the window's event handler: it counts close queries and closes, and FormCloseQuery
// answers with CanClose, so the test decides whether a close request may go through.
class Events : public IWindowEvents {
  public:
    void FormShow() override {}
    bool FormCloseQuery() override {
        ++Queries;
        return CanClose;
    }
    void FormClose() override { ++Closes; }
    // Starts false so that the first signals in the termination test are refused.
    bool CanClose = false;
    int Queries = 0;
    int Closes = 0;
};

class QtPlatformTest : public testing::Test {
  protected:
    // Declared before platform, so it is built before and destroyed after the platform whose
    // callback appends to it.
    std::vector<std::string> lines;
    // Every report of unattended mode arrives here as kind and text, and is kept as one "kind:
    // text" string for the comparison in the unattended test.
    QtPlatform platform{[this](std::string_view kind, std::string_view text) {
        lines.push_back(std::string(kind) + ": " + std::string(text));
    }};
};

TEST_F(QtPlatformTest, CreatesTheWindowWithItsComponentsAsDesigned) {
    // No window exists until CreateForm1 builds one.
    EXPECT_EQ(platform.Form(), nullptr);
    TForm1Components c = platform.CreateForm1();
    ASSERT_NE(platform.Form(), nullptr);
    EXPECT_EQ(platform.Form()->windowTitle(), QStringLiteral("Terminal"));
    EXPECT_EQ(c.Panel2.Caption(), "Nákup"_w1250);
    // Pairs each timer with its designed interval. Each timer must also start stopped, so nothing
    // ticks before the program starts it.
    struct Design {
        ITimer& timer;
        std::uint32_t interval;
    };
    for (const Design& d :
         {Design{c.Timer1, 4000}, Design{c.Timer2, 120000}, Design{c.Timer3, 5000}}) {
        EXPECT_EQ(d.timer.Interval(), d.interval);
        EXPECT_FALSE(d.timer.Running());
    }
    EXPECT_EQ(c.CommPort1.PortName(), "COM1");
    EXPECT_FALSE(c.CommPort1.IsOpen());
    EXPECT_FALSE(c.ClientSocket1.Active());
    EXPECT_EQ(&c.Application, &platform.Application());
    EXPECT_EQ(&c.Boxes, &platform.MessageBoxes());

    // A second CreateForm1 hands back the same component objects, checked by address, instead of
    // building a second set.
    TForm1Components again = platform.CreateForm1();
    EXPECT_EQ(&again.Timer1, &c.Timer1);
    EXPECT_EQ(&again.Frame, &c.Frame);
}

TEST_F(QtPlatformTest, TerminationSignalIsACloseRequestThroughTheQuery) {
    TForm1Components c = platform.CreateForm1();
    Events events;
    c.Frame.SetEvents(&events);
    platform.Form()->show();

    // Each raised signal must lead to exactly one more close query, counted from before. WaitUntil
    // runs the loop so that the signal's effect reaches the query.
    for (int signal : {SIGTERM, SIGINT}) {
        const int before = events.Queries;
        ASSERT_EQ(::raise(signal), 0);
        ASSERT_TRUE(WaitUntil([&] { return events.Queries == before + 1; }));
    }
    // While CanClose is false, no close happens, the application is not terminated and the window
    // stays shown.
    EXPECT_EQ(events.Closes, 0) << "refused while the program does not allow closing";
    EXPECT_FALSE(c.Application.Terminated());
    EXPECT_TRUE(platform.Form()->isVisible());

    events.CanClose = true;
    // Once closing is allowed, one SIGTERM gives exactly one FormClose, terminates the application
    // and hides the window.
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(WaitUntil([&] { return events.Closes == 1; }));
    EXPECT_TRUE(c.Application.Terminated());
    EXPECT_FALSE(platform.Form()->isVisible());
}

TEST_F(QtPlatformTest, UnattendedModeReportsBoxesCaptionsAndLogLines) {
    TForm1Components c = platform.CreateForm1();
    c.Panel2.SetCaption("Nákup na terminálu"_w1250);
    c.Memo1.AppendLine("Otevřen port pro komunikaci..."_w1250);
    c.Panel2.SetColor(TColor::Red);
    c.Panel2.SetCaption("Chyba CRC");
    c.Boxes.Show("Chyba", "Nelze navázat spojení"_w1250, TBoxIcon::Error, TBoxOwner::Window);
    platform.MessageBoxes().Show("vendilox_ecr", "vendilox_ecr už jednou běží."_w1250,
                                 TBoxIcon::Warning, TBoxOwner::None);

    // Each status change gives its colour and then its caption, so the first caption reports blue
    // before SetColor turns it red. Boxes from both the components and the platform's own
    // MessageBoxes are reported as caption and text joined by ": ", without icon or owner.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "status: blue " + std::string("Nákup na terminálu"_w1250),
                         "log: " + std::string("Otevřen port pro komunikaci..."_w1250),
                         "status: red Chyba CRC",
                         "box: Chyba: " + std::string("Nelze navázat spojení"_w1250),
                         "box: vendilox_ecr: " + std::string("vendilox_ecr už jednou běží."_w1250),
                     }));
}

}  // namespace
}  // namespace vendilox::platform::qt
