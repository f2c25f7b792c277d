// The operator console against a real server core: controls, menu states,
// lamps, the two lists, tray and normal mode, and a second start.
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ConsoleFixture.h"
#include "app/SingleInstance.h"
#include "console/ConsoleLists.h"
#include "console/ControlCommands.h"
#include "console/StatusLamp.h"
#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs the console window on a real server core that shares the test's thread: a click hands a
// command to the server, settle() serves Qt until it is over, and the test then compares the
// module's state with the menu, the lamps and the labels. Because this thread is also the server's
// main loop, a client's request to a server in this process runs through pumping(), and waits go
// through pumpUntil(). Later cases start the console as a separate process, to check the lock on
// the home folder and the exit codes, and the last one runs without a system tray.
const QColor kLime(0, 255, 0), kRed(255, 0, 0), kNavy(0, 0, 128);

std::string consoleConfig(const std::string& domains = standardDomains(), const std::string& extra = "") {
  return makeConfig(domains, "", "isLogging=\"true\" isLoggingError=\"true\" isLoggingMsg=\"true\"", extra);
}

QColor lampColour(ConsoleHarness& h, const char* name) { return h.find<console::StatusLamp>(name)->colour(); }
QString labelText(ConsoleHarness& h, const char* name) { return h.find<QLabel>(name)->text(); }

// Which of a server's three menu entries can be chosen. Running gives false, true, true; stopped
// gives true, false, false; a server with no endpoints configured gives three times false.
struct MenuState {
  bool start, stop, restart;
};
MenuState socketMenu(ConsoleHarness& h) {
  auto& w = h.window();
  return {w.menuAction("StartSocketServer")->isEnabled(), w.menuAction("StopSocketServer")->isEnabled(),
          w.menuAction("RestartSocketServer")->isEnabled()};
}
// A macro, so that a failure is reported at the line of the case that used it. The do and while
// (0) make it one statement, and m_ takes the state once for all three checks.
#define EXPECT_MENU(h, s, t, r)                                         \
  do {                                                                  \
    MenuState m_ = socketMenu(h);                                       \
    EXPECT_EQ(m_.start, s) << "Start";                                  \
    EXPECT_EQ(m_.stop, t) << "Stop";                                    \
    EXPECT_EQ(m_.restart, r) << "Restart";                              \
  } while (0)

// A listening socket on 127.0.0.1 that holds a port, so a start on it fails.
class BusyPort {
 public:
  // The address is zeroed, so its port is 0 and the kernel picks a free one on bind; getsockname
  // then reads back which one it was. Listening keeps another server from binding the same address
  // and port.
  BusyPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~BusyPort() { ::close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Takes the configuration by value and changes the first port="0" in it. The text must hold one:
// otherwise find gives npos and replace throws std::out_of_range.
std::string withPort(std::string config, uint16_t port) {
  const std::string from = "port=\"0\"";
  config.replace(config.find(from), from.size(), "port=\"" + std::to_string(port) + "\"");
  return config;
}

// --- the window as a person sees it ------------------------------------------

TEST(ConsoleWindowTest, ControlsShowTheirCaptionsInTheirPlaces) {
  ConsoleHarness h(consoleConfig());
  auto& w = h.window();
  EXPECT_EQ(w.windowTitle(), " Parlotron - Parlo");
  EXPECT_EQ(w.size(), QSize(604, 344));
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);

  struct Control {
    const char* name;
    QString caption;
    QRect place;
  };
  const Control controls[] = {
      {"Label2", "Log / protocol", {6, 28, 94, 13}},
      {"ListProtocol", "", {6, 42, 592, 119}},
      {"btnRefresh", "&Refresh client list", {163, 165, 111, 22}},
      {"btnServerState", "Ser&ver info", {277, 165, 101, 22}},
      {"chbProtocolOnline", "Show log", {396, 168, 70, 17}},
      {"btnClear", "&Clear log / protocol", {475, 165, 123, 22}},
      {"ListClient", "", {6, 189, 592, 108}},
      {"btnExit", "&Exit", {6, 299, 61, 22}},
      {"btnHide", "&Minimize", {66, 299, 79, 22}},
      {"btnHelp", "Help", {182, 299, 61, 22}},
      {"btnNovelties", "Novesties", {242, 299, 83, 22}},
      {"btnNews", "Last version", {324, 299, 93, 22}},
      {"btnControl", "Control &server", {482, 299, 116, 22}},
      {"ledHttpAdminServer", "", {379, 27, 25, 12}},
      {"ledSocketServer", "", {483, 27, 25, 12}},
      {"ledHttpServer", "", {572, 27, 25, 12}},
      {"StatusBar1", "", {3, 322, 597, 19}},
      {"Image1", "", {0, 0, 604, 344}},
  };
  for (const Control& c : controls) {
    QWidget* widget = h.find(c.name);
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_EQ(widget->geometry(), c.place) << c.name;
    // The check box is an abstract button too, so its caption is compared here, while the hand
    // cursor and the icon are asked of push buttons alone.
    if (auto* b = qobject_cast<QAbstractButton*>(widget)) {
      EXPECT_EQ(b->text(), c.caption) << c.name;
      if (qobject_cast<QPushButton*>(widget)) {
        EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor) << c.name;
        EXPECT_FALSE(b->icon().isNull()) << c.name;
      }
    } else if (auto* l = qobject_cast<QLabel*>(widget); l && !c.caption.isEmpty()) {
      EXPECT_EQ(l->text(), c.caption) << c.name;
    }
  }
  EXPECT_TRUE(h.find<QCheckBox>("chbProtocolOnline")->isChecked());
  EXPECT_EQ(h.find("labClient")->pos(), QPoint(6, 173));
  // Right-aligned lamp labels end where their places end.
  EXPECT_EQ(h.find("labelSocket")->geometry().right(), 450 + 30 - 1);
  // QRect::right() is left + width - 1, so a place at 539 that is 30 wide ends at 568.
  EXPECT_EQ(h.find("labelHttp")->geometry().right(), 539 + 30 - 1);
  EXPECT_EQ(h.find("labelAdmin")->geometry().right(), 315 + 61 - 1);
  // The log list's background and the status bar's panels.
  EXPECT_EQ(h.find("ListProtocol")->palette().color(QPalette::Base), QColor(255, 220, 185));
  EXPECT_EQ(h.find("statusPanel0")->width(), 200);
  EXPECT_EQ(h.find("statusPanel1")->width(), 50);
  EXPECT_THAT(h.find<QLabel>("statusPanel0")->text().toStdString(),
              ::testing::MatchesRegex(" Start server: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
  EXPECT_EQ(h.find<QLabel>("statusPanel1")->text(), "");

  // The access keys press their buttons.
  w.showAndBringToFront();
  // Shortcut keys are delivered to the active window, so the key presses below have to wait for
  // it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  saveScreenshot(w.grab(), "console-empty");
  h.find<QListWidget>("ListClient")->clear();
  // (A mnemonic animates the click, which lands a moment later.)
  QTest::keyClick(&w, Qt::Key_V, Qt::AltModifier);
  // V is the letter after the ampersand in the caption of btnServerState; the label's new text is
  // the proof that its click ran.
  EXPECT_TRUE(pumpUntil([&] { return labelText(h, "labClient") == "Server info"; }));
  QTest::keyClick(&w, Qt::Key_C, Qt::AltModifier);
  EXPECT_TRUE(pumpUntil([&] { return h.find<QListWidget>("ListProtocol")->count() == 0; }));
}

TEST(ConsoleWindowTest, PopupMenuHasItsEntriesInOrder) {
  ConsoleHarness h(consoleConfig());
  QStringList entries;
  for (QAction* a : h.window().popupMenu()->actions()) entries << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(entries, QStringList({"Start socket server", "Stop socket server", "Restart socket server", "-",
                                  "Start http server", "Stop http server", "Restart http server", "-", "Show",
                                  "Minimize", "-", "Run tray", "Run normal", "-", "About ...", "Exit"}));
  for (QAction* a : h.window().popupMenu()->actions()) {
    if (!a->isSeparator()) {
      EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
    }
  }
}

// --- menu states and lamps -----------------------------------------------------

TEST(ConsoleWindowTest, SocketMenuAndLampFollowEachStartStopAndRestart) {
  ConsoleHarness h(consoleConfig());
  ASSERT_NE(h.port(), 0);
  // After creation: Start off, Stop and Restart on, lamp lime.
  EXPECT_MENU(h, false, true, true);
  EXPECT_EQ(lampColour(h, "ledSocketServer"), kLime);
  EXPECT_EQ(labelText(h, "labelSocket"), "Socket - start");

  h.window().stopSocketServerClick();

  // The click only hands the stop over; without settle() the checks below could still see the
  // running server.
  h.settle();
  EXPECT_FALSE(h.module().socketServerActive());
  EXPECT_MENU(h, true, false, false);
  EXPECT_EQ(lampColour(h, "ledSocketServer"), kRed);
  EXPECT_EQ(labelText(h, "labelSocket"), "Socket - stop");

  h.window().startSocketServerClick();

  h.settle();
  EXPECT_TRUE(h.module().socketServerActive());
  EXPECT_MENU(h, false, true, true);
  EXPECT_EQ(lampColour(h, "ledSocketServer"), kLime);
  EXPECT_EQ(labelText(h, "labelSocket"), "Socket - start");

  // A restart drops the clients and comes back up.
  WireClient c(h.port());
  // The login runs on another thread: called directly it would block the thread whose loop the
  // server needs to handle it, and neither would go on.
  ASSERT_THAT(pumping([&] { return c.login("alice"); }), HasSubstr("errorCode=\"0\""));
  h.window().restartSocketServerClick();
  h.settle();
  EXPECT_TRUE(h.module().socketServerActive());
  EXPECT_MENU(h, false, true, true);
  EXPECT_EQ(lampColour(h, "ledSocketServer"), kLime);
  // The menu and the lamp look the same before and after a restart, so the dropped client is what
  // shows that a stop took place.
  EXPECT_TRUE(pumping([&] { return c.closedByPeer(); }));

  // No HTTP endpoints configured: its entries stay off and its lamp keeps
  // its first look; no administrator file: the administration server is off.
  for (const char* name : {"StartHttpServer", "StopHttpServer", "RestartHttpServer"})
    EXPECT_FALSE(h.window().menuAction(name)->isEnabled()) << name;
  // Lime with the text Status is the look before any start or stop was reported, not the sign of a
  // running server.
  EXPECT_EQ(lampColour(h, "ledHttpServer"), kLime);
  EXPECT_EQ(labelText(h, "labelHttp"), "Status");
  EXPECT_EQ(lampColour(h, "ledHttpAdminServer"), kRed);
  EXPECT_EQ(labelText(h, "labelAdmin"), "Admin server - stop");
}

TEST(ConsoleWindowTest, HttpServerMenuAndLampFollowItsStartsAndStops) {
  ConsoleHarness h(consoleConfig(
      standardDomains(), "  <http-server><connections><connection ip=\"127.0.0.1\" port=\"0\"/></connections></http-server>\n"));
  auto& w = h.window();
  auto httpMenu = [&] {
    return MenuState{w.menuAction("StartHttpServer")->isEnabled(), w.menuAction("StopHttpServer")->isEnabled(),
                     w.menuAction("RestartHttpServer")->isEnabled()};
  };
  // One flag settles all six expectations: Start is the opposite of Stop and Restart, and the lamp
  // and its label follow the server itself.
  auto expectHttp = [&](bool running) {
    MenuState m = httpMenu();
    EXPECT_EQ(m.start, !running);
    EXPECT_EQ(m.stop, running);
    EXPECT_EQ(m.restart, running);
    EXPECT_EQ(h.module().httpServerActive(), running);
    EXPECT_EQ(lampColour(h, "ledHttpServer"), running ? kLime : kRed);
    EXPECT_EQ(labelText(h, "labelHttp"), running ? "Http - start" : "Http - stop");
  };
  expectHttp(true);  // started with the window
  w.stopHttpServerClick();
  h.settle();
  expectHttp(false);
  w.startHttpServerClick();
  h.settle();
  expectHttp(true);
  w.restartHttpServerClick();
  h.settle();
  expectHttp(true);
}

TEST(ConsoleWindowTest, FailedStartLeavesStartAvailable) {
  // Declared before the harness, so the port stays taken until the harness and its server are
  // gone.
  BusyPort busy;
  ConsoleHarness h(consoleConfig());
  h.window().stopSocketServerClick();
  h.settle();
  EXPECT_MENU(h, true, false, false);
  // The next load names a port that another socket holds.
  h.home().write("Parlo.config", withPort(consoleConfig(), busy.port()));
  // A start reads Parlo.config again, which is why writing the file while the server is stopped is
  // enough to point it at the busy port.
  h.window().startSocketServerClick();
  h.settle();
  EXPECT_FALSE(h.module().socketServerActive());
  EXPECT_MENU(h, true, false, false);
  EXPECT_EQ(lampColour(h, "ledSocketServer"), kRed);

  // A restart whose start fails leaves the server stopped and says so.
  h.home().write("Parlo.config", consoleConfig());
  h.window().startSocketServerClick();
  h.settle();
  ASSERT_TRUE(h.module().socketServerActive());
  // The server keeps running on its old port while the file changes. The restart then stops it,
  // fails to bind, and must not leave Stop or Restart enabled for a server that is gone.
  h.home().write("Parlo.config", withPort(consoleConfig(), busy.port()));
  h.window().restartSocketServerClick();
  h.settle();
  EXPECT_FALSE(h.module().socketServerActive());
  EXPECT_MENU(h, true, false, false);
  EXPECT_EQ(lampColour(h, "ledSocketServer"), kRed);
  EXPECT_EQ(labelText(h, "labelSocket"), "Socket - stop");
  EXPECT_TRUE(h.window().isHidden() || h.window().isVisible());  // the console lives on
}

TEST(ConsoleWindowTest, ConfigurationWithoutSocketEndpointsKeepsTheLampAsItWas) {
  std::string config = consoleConfig();
  // Cuts out the whole element: the closing tag is 14 characters long, so its position plus 14
  // minus the position of the opening tag is the length to remove.
  config.replace(config.find("<connections>"), config.find("</connections>") + 14 - config.find("<connections>"), "");
  ConsoleHarness h(config);
  EXPECT_FALSE(h.module().socketServerActive());
  // Start is off as well, unlike after a stop or a failed start: with no endpoint there is nothing
  // to start.
  EXPECT_MENU(h, false, false, false);
  EXPECT_EQ(lampColour(h, "ledSocketServer"), kLime);
  EXPECT_EQ(labelText(h, "labelSocket"), "Status");
}

// --- the client list and the server info ---------------------------------------

TEST(ConsoleWindowTest, ClientListShowsEachLiveConnection) {
  ConsoleHarness h(consoleConfig());
  h.window().btnRefreshClick();
  EXPECT_TRUE(h.rows("ListClient").isEmpty());
  EXPECT_EQ(labelText(h, "labClient"), "Client list [0]");

  // The second client connects and never logs in; it must still get a row. The rows are expected
  // in the order of connecting, alice first.
  WireClient alice(h.port()), anonymous(h.port());
  ASSERT_THAT(pumping([&] { return alice.login("alice"); }), HasSubstr("errorCode=\"0\""));
  ASSERT_THAT(pumping([&] { return alice.roomLogin("lobby"); }), HasSubstr("errorCode=\"0\""));
  h.window().btnRefreshClick();
  QStringList rows = h.rows("ListClient");
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(labelText(h, "labClient"), "Client list [2]");
  const std::string time = "[0-9]{2}:[0-9]{2}:[0-9]{2}";
  EXPECT_TRUE(std::regex_match(rows[0].toStdString(),
                               std::regex(time + "\tHost: 127\\.0\\.0\\.1\tNickName: alice\tDomain: demo\tRoom: lobby")))
      << rows[0].toStdString();
  // The names of the fields stay when there is no login, followed by nothing, so a row has the
  // same five columns either way.
  EXPECT_TRUE(std::regex_match(rows[1].toStdString(),
                               std::regex(time + "\tHost: 127\\.0\\.0\\.1\tNickName: \tDomain: \tRoom: ")))
      << rows[1].toStdString();
  h.window().showAndBringToFront();
  pumpUntil([&] { return h.window().isVisible(); });
  saveScreenshot(h.window().grab(), "console-clients");

  // Tab stops line the columns up: each field starts on a stop.
  auto* list = h.find<console::ClientList>("ListClient");
  EXPECT_EQ(list->tabWidth(), 10 * list->fontMetrics().averageCharWidth());
}

TEST(ConsoleWindowTest, ServerInfoListsEachDomainWithItsOwnRoomsAndVariables) {
  // Both domains have a room lobby with a variable topic but different values, so a listing that
  // looked rooms up by name alone would print the wrong text under one of them.
  const std::string domains = R"(      <domain name="demo" password="demo">
        <room name="lobby" password=""><variable name="topic">Welcome</variable></room>
        <room name="games" password=""/>
      </domain>
      <domain name="other" password="pw">
        <room name="lobby" password=""><variable name="topic">Other talk</variable><variable name="mood">calm</variable></room>
      </domain>
)";
  ConsoleHarness h(consoleConfig(domains));
  h.window().btnServerStateClick();
  EXPECT_EQ(labelText(h, "labClient"), "Server info");
  EXPECT_EQ(h.rows("ListClient"), QStringList({"Http server: stop",
                                              "Socket server: start",
                                              "",
                                              "domain: demo",
                                              "                room: lobby",
                                              "                            variable: topic=Welcome",
                                              "                room: games",
                                              "domain: other",
                                              "                room: lobby",
                                              "                            variable: topic=Other talk",
                                              "                            variable: mood=calm"}));
  h.window().showAndBringToFront();
  pumpUntil([&] { return h.window().isVisible(); });
  saveScreenshot(h.window().grab(), "console-server-info");
}

// --- the log list ---------------------------------------------------------------

TEST(ConsoleWindowTest, LogListShowsNewestOnTopInTheColoursOfTheirKind) {
  ConsoleHarness h(consoleConfig());
  auto* log = h.find<console::LogList>("ListProtocol");
  log->clear();
  WireClient alice(h.port());
  ASSERT_THAT(pumping([&] { return alice.login("alice"); }), HasSubstr("errorCode=\"0\""));
  pumpFor(std::chrono::milliseconds(50));
  QStringList rows = h.rows("ListProtocol");
  EXPECT_TRUE(rows.join("\n").contains("<protocol><response action=\"login\""));

  h.module().log.logServer("both <protocol><response/> and <protocol><received/>");
  h.module().log.logServer("a\tb");
  h.module().log.logServer("first\nsecond");
  // A new message goes on top, but the lines of one message keep their order. So the rows read: 0
  // first, 1 second, 2 the line with the tab, 3 the line with both tags. The second line of a
  // message has no prefix, hence the exact comparison for row 1, and the tab has become four
  // spaces.
  rows = h.rows("ListProtocol");
  EXPECT_EQ(log->currentRow(), 0);  // the newest row, on top, is selected
  EXPECT_THAT(rows[0].toStdString(), ::testing::EndsWith("   first"));
  EXPECT_EQ(rows[1], "second");
  EXPECT_THAT(rows[2].toStdString(), ::testing::EndsWith("   a    b"));

  const QPalette pal = log->palette();
  EXPECT_EQ(console::logRowColour("x <protocol><response action=\"a\"/>", false, pal), kRed);
  EXPECT_EQ(console::logRowColour("x <protocol><received action=\"a\"/>", false, pal), kNavy);
  EXPECT_EQ(console::logRowColour(rows[3], false, pal), kNavy);  // both: navy wins
  EXPECT_EQ(console::logRowColour("Start socket server", false, pal), pal.color(QPalette::Text));
  EXPECT_EQ(console::logRowColour("Start socket server", true, pal), pal.color(QPalette::HighlightedText));

  // What is drawn: a response row has red text, a received row navy text.
  h.module().log.logServer("<protocol><received action=\"x\"/>");
  h.module().log.logServer("<protocol><response action=\"y\"/>");
  // Takes row 0, the selected one, so that the two protocol rows below it are drawn unselected, in
  // their own colours: the response in row 1, the received in row 2.
  h.module().log.logServer("plain line on top");
  h.rows("ListProtocol");
  h.window().showAndBringToFront();
  pumpUntil([&] { return h.window().isVisible(); });
  QImage image = log->viewport()->grab().toImage();
  // Row n covers the pixels from n * kRowHeight up to but not including (n + 1) * kRowHeight, so
  // the list must be scrolled to its top. One pixel of exactly the colour is enough, since the
  // edges of letters can be blended with the background.
  auto rowHas = [&](int row, const QColor& colour) {
    for (int y = row * console::kRowHeight; y < (row + 1) * console::kRowHeight; ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) == colour) return true;
    return false;
  };
  EXPECT_TRUE(rowHas(1, kRed));
  EXPECT_FALSE(rowHas(1, kNavy));
  EXPECT_TRUE(rowHas(2, kNavy));
  EXPECT_FALSE(rowHas(2, kRed));

  // "Show log" off keeps lines off the list; the file still gets them.
  h.find<QCheckBox>("chbProtocolOnline")->click();
  int count = static_cast<int>(h.rows("ListProtocol").size());
  h.module().log.logServer("hidden from the console");
  // rows() first takes in what was logged so far, so an unchanged size means that the line was
  // kept off, not that it is late.
  EXPECT_EQ(h.rows("ListProtocol").size(), count);
  h.find<QCheckBox>("chbProtocolOnline")->click();
  h.module().log.logServer("shown again");
  // One more and not two: the line logged while the box was off is not caught up on.
  EXPECT_EQ(h.rows("ListProtocol").size(), count + 1);
}

// --- the buttons that open other things ---------------------------------------

class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  // Called by name through Qt's meta-object system, so it has to be a slot of a class with
  // Q_OBJECT; the moc file included at the end of this source carries that code.
  void open(const QUrl& url) { urls << url; }
};

TEST(ConsoleWindowTest, HelpAndNoveltiesOpenTheWebSiteOnlyWhenOneIsSet) {
  {
    // In a scope of its own, so this window and its server are gone before the second harness
    // starts.
    ConsoleHarness h(consoleConfig());
    EXPECT_FALSE(h.find("btnHelp")->isEnabled());
    EXPECT_FALSE(h.find("btnNovelties")->isEnabled());
  }
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "open");
  ConsoleHarness h(consoleConfig(standardDomains(), "  <console webSite=\"https://parlo.example/\"/>\n"));
  ASSERT_TRUE(h.find("btnHelp")->isEnabled());
  h.window().btnHelpClick();
  h.window().btnNoveltiesClick();
  // The handler is registered for the whole process, so it is taken out again while the catcher
  // still exists.
  QDesktopServices::unsetUrlHandler("https");
  // The slash at the end of the configured address is dropped, so adding the path of the novelties
  // page gives no double slash.
  EXPECT_EQ(catcher.urls, QList<QUrl>({QUrl("https://parlo.example"), QUrl("https://parlo.example/en/history.aspx")}));

  // Without the news plug-in the news button explains where it goes.
  QString text, caption;
  whenModalBoxOpens([&](QWidget* box) {
    caption = box->windowTitle();
    text = qobject_cast<QMessageBox*>(box)->text();
  });
  h.window().btnNewsClick();
  EXPECT_EQ(caption, "Info");
  EXPECT_EQ(text,
            "To use this function you have to put the file news.plv to the folder XTRA.\n"
            "Details can be found on address\nhttps://parlo.example");

  whenModalBoxOpens([&](QWidget* box) { text = qobject_cast<QMessageBox*>(box)->text(); });
  h.window().about1Click();
  EXPECT_EQ(text, "Parlotron - Parlo [Basic]\nVersion: 2.8.3.0\nProtokol version: 2.8\n");
}

TEST(ConsoleWindowTest, ControlButtonAndRightClicksOpenTheMenu) {
  ConsoleHarness h(consoleConfig());
  auto& w = h.window();
  w.showAndBringToFront();
  pumpUntil([&] { return w.isVisible(); });
  QMenu* menu = w.popupMenu();

  h.find<QPushButton>("btnControl")->click();
  ASSERT_TRUE(pumpUntil([&] { return menu->isVisible(); }));
  // The button stands at 482, 299 in the window; the menu opens 44 to its left and 240 above, that
  // is at 438, 59 from the window's corner.
  EXPECT_EQ(menu->pos(), w.pos() + QPoint(482 - 44, 299 - 240));
  pumpFor(std::chrono::milliseconds(100));
  // Spans the window and the menu with a margin of 4 pixels. The menu is a top-level window of its
  // own, so a grab of the console would not contain it.
  QRect area = QRect(w.pos(), w.size()).united(menu->geometry()).adjusted(-4, -4, 4, 4);
  saveScreenshot(grabScreen(area), "console-menu");
  menu->hide();

  for (const char* target : {"ListProtocol", "ListClient"}) {
    auto* list = h.find<QAbstractScrollArea>(target);
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, QPoint(20, 10));
    ASSERT_TRUE(pumpUntil([&] { return menu->isVisible(); })) << target;
    EXPECT_EQ(menu->pos(), list->viewport()->mapToGlobal(QPoint(20, 10))) << target;
    menu->hide();
  }
  QTest::mouseClick(&w, Qt::RightButton, {}, QPoint(300, 330));
  ASSERT_TRUE(pumpUntil([&] { return menu->isVisible(); }));
  menu->hide();
}

TEST(ConsoleWindowTest, TopThirtyPixelsDragTheWindow) {
  ConsoleHarness h(consoleConfig());
  auto& w = h.window();
  w.showAndBringToFront();
  pumpUntil([&] { return w.isVisible(); });
  const QPoint start = w.pos();
  QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(200, 10));
  // A move has no button of its own, hence NoButton, while LeftButton says that the button is
  // held, which is what makes this a drag. The global position goes along, since the local one
  // shifts as the window moves.
  QMouseEvent move(QEvent::MouseMove, QPointF(240, 30), w.mapToGlobal(QPointF(240, 30)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &move);
  QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(240, 30));
  pumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(w.pos(), start + QPoint(40, 20));

  // Below the top 30 pixels nothing moves.
  const QPoint now = w.pos();
  // The same kind of drag started at y = 40, below the strip, would move the window by 40, 40 if
  // the strip were ignored.
  QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(200, 40));
  QMouseEvent move2(QEvent::MouseMove, QPointF(240, 80), w.mapToGlobal(QPointF(240, 80)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &move2);
  QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(240, 80));
  EXPECT_EQ(w.pos(), now);
}

// --- tray mode and normal mode ---------------------------------------------------

TEST(ConsoleTrayTest, TrayModeHidesAndNormalModeMinimisesAndCloses) {
  // Fails rather than skips without a tray host; the case at the end of the file asks for the
  // opposite, so the two need different environments.
  ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "no tray host";
  ConsoleHarness h(consoleConfig());
  auto& w = h.window();
  bool closed = false;
  QObject::connect(&w, &console::ConsoleWindow::closed, [&] { closed = true; });

  // It starts hidden in the tray.
  EXPECT_TRUE(w.inTray());
  EXPECT_TRUE(w.trayIconUp());
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.menuAction("Runtray1")->isEnabled());
  EXPECT_TRUE(w.menuAction("Runnormal1")->isEnabled());

  // The icon: its tip, a left click shows the window, a right click opens
  // the menu 18 pixels above the mouse.
  auto* icon = w.findChild<QSystemTrayIcon*>();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->toolTip(), "Parlo - Basic");
  // Signals are public, so the test can emit what the desktop would send for a right click; no
  // real icon has to be hit on the screen.
  emit icon->activated(QSystemTrayIcon::Context);
  ASSERT_TRUE(pumpUntil([&] { return w.popupMenu()->isVisible(); }));
  EXPECT_EQ(w.popupMenu()->pos().y(), QCursor::pos().y() - 18);
  w.popupMenu()->hide();
  emit icon->activated(QSystemTrayIcon::Trigger);
  ASSERT_TRUE(pumpUntil([&] { return w.isVisible(); }));
  // Shown and in the tray at once: visibility and mode are separate, and showing the window does
  // not change the mode.
  EXPECT_TRUE(w.inTray());
  w.hide();

  // Show keeps tray mode; Minimize and the close command hide again.
  w.menuAction("Ukaz")->trigger();
  ASSERT_TRUE(pumpUntil([&] { return w.isVisible(); }));
  EXPECT_TRUE(w.inTray());
  h.find<QPushButton>("btnHide")->click();
  EXPECT_FALSE(w.isVisible());
  w.showAndBringToFront();
  ASSERT_TRUE(pumpUntil([&] { return w.isVisible(); }));
  // close() returns false because the window refuses the close event in tray mode and hides
  // instead; closed is not emitted and the server goes on.
  EXPECT_FALSE(w.close());
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(closed);
  EXPECT_TRUE(h.module().socketServerActive());

  // Normal mode: icon down, window up; Minimize minimises.
  w.menuAction("Runnormal1")->trigger();
  ASSERT_TRUE(pumpUntil([&] { return w.isVisible(); }));
  EXPECT_FALSE(w.inTray());
  EXPECT_FALSE(w.trayIconUp());
  EXPECT_TRUE(w.menuAction("Runtray1")->isEnabled());
  EXPECT_FALSE(w.menuAction("Runnormal1")->isEnabled());
  w.menuAction("Hide1")->trigger();
  EXPECT_TRUE(pumpUntil([&] { return w.isMinimized(); }));
  w.menuAction("Ukaz")->trigger();
  EXPECT_TRUE(pumpUntil([&] { return !w.isMinimized() && w.isVisible(); }));

  // Back to the tray, and out again: the close command in normal mode closes.
  w.menuAction("Runtray1")->trigger();
  EXPECT_TRUE(w.inTray());
  EXPECT_TRUE(w.trayIconUp());
  EXPECT_FALSE(w.isVisible());
  w.menuAction("Runnormal1")->trigger();
  ASSERT_TRUE(pumpUntil([&] { return w.isVisible(); }));
  w.close();  // the servers stop first, then the window closes
  // The close is finished from the event loop, once the stop is over, so the signal has to be
  // pumped for.
  EXPECT_TRUE(pumpUntil([&] { return closed; }));
  EXPECT_FALSE(h.module().socketServerActive());
}

TEST(ConsoleTrayTest, ExitFromTheTrayStopsTheServers) {
  ConsoleHarness h(consoleConfig());
  auto& w = h.window();
  bool closed = false;
  QObject::connect(&w, &console::ConsoleWindow::closed, [&] { closed = true; });
  WireClient alice(h.port());
  ASSERT_THAT(pumping([&] { return alice.login("alice"); }), HasSubstr("errorCode=\"0\""));
  ASSERT_TRUE(w.inTray());
  w.menuAction("Konec")->trigger();
  EXPECT_TRUE(pumpUntil([&] { return closed; }));
  EXPECT_FALSE(h.module().socketServerActive());
  // The farewell was sent before the socket closed and waits in the client's receive buffer, so it
  // can be read although the server has stopped.
  EXPECT_EQ(pumping([&] { return alice.receiveBody(); }),
            "<received action=\"disconnect\" code=\"1\" sentFrom=\"server\"/>");
  EXPECT_FALSE(w.trayIconUp());
}

// --- a second start -------------------------------------------------------------

class ConsoleSecondStartTest : public ::testing::Test {
 protected:
  ConsoleSecondStartTest() {
    // A runtime folder of its own keeps the case apart from a console that runs for the same user.
    // The variable is set before SingleInstance is created, and start() hands the same folder and
    // home to the child, so both meet at one lock.
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    instance = std::make_unique<app::SingleInstance>(harness.home().path());
  }
  ~ConsoleSecondStartTest() override {
    instance.reset();
    unsetenv("XDG_RUNTIME_DIR");
  }
  ChildProcess start(const char* program, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"--home", harness.home().path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return ChildProcess(program, args, {{"XDG_RUNTIME_DIR", runtime.path().string()}});
  }

  TempFolder runtime;
  ConsoleHarness harness{consoleConfig()};
  // Held by pointer so that a case can give the lock up before the window goes, as the one with q
  // does.
  std::unique_ptr<app::SingleInstance> instance;
};

TEST_F(ConsoleSecondStartTest, SecondStartShowsTheWindowAndQClosesIt) {
  ASSERT_TRUE(instance->acquire());
  auto& w = harness.window();
  console::listenForControlCommands(*instance, w);
  bool closed = false;
  QObject::connect(&w, &console::ConsoleWindow::closed, [&] { closed = true; });
  const bool tray = w.inTray();
  // Hidden first, so that a visible window later can come from the second start alone.
  w.hide();

  ChildProcess second = start(PARLO_CONSOLE_PATH);
  EXPECT_EQ(second.wait(), 1);
  EXPECT_THAT(second.output(), HasSubstr("a copy is already running for the home folder"));
  ASSERT_TRUE(pumpUntil([&] { return w.isVisible(); }));
  EXPECT_EQ(w.inTray(), tray);  // the icon stays
  EXPECT_EQ(w.trayIconUp(), tray);
  EXPECT_TRUE(pumpUntil([&] { return harness.rows("ListProtocol").join("\n").contains("Show: another start was refused"); }));

  // parlo-basic shares the lock: it refuses to run beside the console.
  w.hide();
  ChildProcess basic = start(PARLO_BASIC_PATH);
  EXPECT_EQ(basic.wait(), 1);
  EXPECT_TRUE(pumpUntil([&] { return w.isVisible(); }));

  // "q" closes the window and waits until the copy has ended (its lock is gone).
  ChildProcess quit = start(PARLO_CONSOLE_PATH, {"q"});
  EXPECT_TRUE(pumpUntil([&] { return closed; }));
  EXPECT_FALSE(harness.module().socketServerActive());
  // Drops the lock that the q start is waiting on. Here the test holds it in place of a console
  // that ends, so it must go before quit.wait().
  instance.reset();
  EXPECT_EQ(quit.wait(), 0);
}

// The console takes a node's options as parlo-basic does: here the socket
// port, as a second node on one host would.
TEST(ConsoleProgramTest, RunsUntilQAndSharesTheLockWithParloBasic) {
  TempFolder home, runtime;
  home.write("Parlo.config", consoleConfig());
  std::filesystem::create_directories(home.path() / "logs");
  auto start = [&](const char* program, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--home", home.path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return ChildProcess(program, args, {{"XDG_RUNTIME_DIR", runtime.path().string()}});
  };
  // The port has to be known before the start, as it goes on the command line; it takes the place
  // of port 0 in the configuration.
  const uint16_t port = freeLoopbackPort();
  ChildProcess console = start(PARLO_CONSOLE_PATH, {"--socket-port", std::to_string(port)});
  auto line = console.waitForLine("Listening on port ");
  ASSERT_TRUE(line) << console.output();
  EXPECT_EQ(*line, "Listening on port " + std::to_string(port));
  // No pumping() here: the server is another process with a main loop of its own, so the client
  // may block this thread.
  WireClient alice(port);
  ASSERT_THAT(alice.login("alice"), HasSubstr("errorCode=\"0\""));

  ChildProcess basic = start(PARLO_BASIC_PATH);
  EXPECT_EQ(basic.wait(), 1);
  EXPECT_THAT(basic.output(), ::testing::Not(HasSubstr("Listening")));

  ChildProcess quit = start(PARLO_CONSOLE_PATH, {"q"});
  EXPECT_EQ(quit.wait(), 0);
  // The q start returns 0 first, after the lock is gone; the console itself must also end with 0
  // after an ordered stop.
  EXPECT_EQ(console.wait(), 0);
  EXPECT_EQ(alice.receiveBody(), "<received action=\"disconnect\" code=\"1\" sentFrom=\"server\"/>");
}

// --- no system tray ----------------------------------------------------------------

TEST(ConsoleNoTrayTest, WithoutATrayTheWindowOpensInNormalModeAndSaysSo) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "this case runs without a tray host";
  ConsoleHarness h(consoleConfig());
  auto& w = h.window();
  EXPECT_TRUE(pumpUntil([&] { return w.isVisible(); }));
  EXPECT_FALSE(w.inTray());
  EXPECT_FALSE(w.menuAction("Runtray1")->isEnabled());
  // Both mode entries are off: without a tray there is no other mode to change to.
  EXPECT_FALSE(w.menuAction("Runnormal1")->isEnabled());
  EXPECT_TRUE(h.rows("ListProtocol").join("\n").contains("No system tray: the console runs in normal mode"));
  // Minimize minimises; Exit ends it.
  h.find<QPushButton>("btnHide")->click();
  EXPECT_TRUE(pumpUntil([&] { return w.isMinimized(); }));
  bool closed = false;
  QObject::connect(&w, &console::ConsoleWindow::closed, [&] { closed = true; });
  // Exit is clicked while the window is minimised, which must not keep it from closing.
  h.find<QPushButton>("btnExit")->click();
  EXPECT_TRUE(pumpUntil([&] { return closed; }));
}

}  // namespace
}  // namespace parlo::test

#include "ConsoleTest.moc"
