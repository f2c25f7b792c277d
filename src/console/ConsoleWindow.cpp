/*
 * Builds the console window and keeps its menu, lamps and lists in step with the servers. The
 * constructor lays out the controls; formCreate must follow, as it connects the log, chooses tray
 * or normal mode and starts the servers. User commands go to the backend with a callback that
 * reads the resulting state and updates the display. Log lines come from another thread and are
 * queued to the window's own. Closing passes through closeEvent several times: it may just hide
 * the window, and otherwise waits until the quit command has ended.
 */
#include "console/ConsoleWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QThread>
#include <QUrl>
#include <QWindow>

#include "app/ParloModule.h"
#include "console/ConsoleLists.h"
#include "console/StatusLamp.h"
#include "socket/ServerTexts.h"

// The pictures live in a static library; register them before first use.
static void initConsoleResources() { Q_INIT_RESOURCE(console); }

namespace parlo::console {

namespace {

const QColor kLime(0, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kNavy(0, 0, 128);
const QColor kPurple(128, 0, 128);
const QColor kMaroon(128, 0, 0);

QString qs(const std::string& s) { return QString::fromStdString(s); }

QIcon picture(const char* name) { return QIcon(QString(":/console/%1.png").arg(name)); }

// A right-aligned label keeps its right edge when its text changes.
void setRightAligned(QLabel* label, const QString& text) {
  // QRect::right() is x + width - 1, hence the + 1 below. A label at x 450 and 30 wide has its
  // right edge at 479; a text 70 wide moves it to x 410, with the edge still at 479.
  const int right = label->geometry().right();
  label->setText(text);
  const int width = std::max(label->fontMetrics().horizontalAdvance(text), 1);
  label->setGeometry(right - width + 1, label->y(), width, label->height());
}

}  // namespace

ConsoleWindow::ConsoleWindow(ConsoleBackend& backend, QWidget* parent) : QWidget(parent), backend_(backend) {
  // Comes before the first picture is loaded. The helper stands outside the namespace because
  // Q_INIT_RESOURCE cannot be used inside one.
  initConsoleResources();
  setObjectName("parloSocketServerBasic");
  setWindowTitle(" Parlotron - Parlo");
  setWindowIcon(picture("parlo"));
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setFixedSize(604, 344);
  QFont font("Liberation Sans");
  font.setPixelSize(11);  // 8 point on a 96 dpi screen
  // Set before the controls are built: they inherit this font, and the caption painted into the
  // background starts from a copy of it.
  setFont(font);
  buildControls();
  buildMenu();
  buildTray();
  // Centres the window in the part of the screen that task bars and panels leave free.
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

ConsoleWindow::~ConsoleWindow() {
  if (tray_) tray_->hide();
  // The sink set in formCreate holds this window, so an empty one takes its place before the
  // window goes.
  backend_.module().log.setConsoleSink({});
}

QPushButton* ConsoleWindow::addButton(const char* name, const QString& caption, const char* icon, QRect place) {
  auto* b = new QPushButton(picture(icon), caption, this);
  b->setObjectName(name);
  b->setGeometry(place);
  b->setIconSize(QSize(14, 14));
  b->setCursor(Qt::PointingHandCursor);
  // The button can be reached with the Tab key, but a click does not take the focus from the list
  // or button that has it.
  b->setFocusPolicy(Qt::TabFocus);
  return b;
}

void ConsoleWindow::buildControls() {
  // The background picture with the caption on its band.
  auto* image1 = new QLabel(this);
  image1->setObjectName("Image1");
  image1->setGeometry(0, 0, 604, 344);
  image1->setAttribute(Qt::WA_TransparentForMouseEvents);  // clicks reach the window
  QPixmap background(":/console/background.png");
  {
    // The inner block ends the painter's life before the pixmap is handed to the label; a pixmap
    // should not be copied while it is being painted on.
    QPainter p(&background);
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawPixmap(6, 2, picture("parlo").pixmap(16, 16));
    // Uses the window title, which must therefore be set before the controls are built; trimming
    // drops its leading blank.
    p.drawText(QRect(26, 0, 300, 21), Qt::AlignVCenter | Qt::AlignLeft, windowTitle().trimmed());
  }
  image1->setPixmap(background);

  auto* label2 = new QLabel("Log / protocol", this);
  label2->setObjectName("Label2");
  label2->setGeometry(6, 28, 94, 13);

  listProtocol_ = new LogList(this);
  listProtocol_->setObjectName("ListProtocol");
  listProtocol_->setGeometry(6, 42, 592, 119);
  // Mouse events of a scrolling list arrive at its viewport, so the filter is installed there and
  // not on the list itself.
  listProtocol_->viewport()->installEventFilter(this);

  labClient_ = new QLabel("Client list", this);
  labClient_->setObjectName("labClient");
  labClient_->move(6, 173);
  labClient_->adjustSize();

  connect(addButton("btnRefresh", "&Refresh client list", "refresh", {163, 165, 111, 22}), &QPushButton::clicked,
          this, &ConsoleWindow::btnRefreshClick);
  connect(addButton("btnServerState", "Ser&ver info", "info", {277, 165, 101, 22}), &QPushButton::clicked, this,
          &ConsoleWindow::btnServerStateClick);
  chbProtocolOnline_ = new QCheckBox("Show log", this);
  chbProtocolOnline_->setObjectName("chbProtocolOnline");
  chbProtocolOnline_->setGeometry(396, 168, 70, 17);
  chbProtocolOnline_->setChecked(true);
  // clicked, unlike toggled, is not sent by setChecked, so the handler runs for the user's clicks
  // alone. formCreate reads the initial state.
  connect(chbProtocolOnline_, &QCheckBox::clicked, this, &ConsoleWindow::chbProtocolOnlineClick);
  connect(addButton("btnClear", "&Clear log / protocol", "clear", {475, 165, 123, 22}), &QPushButton::clicked, this,
          &ConsoleWindow::btnClearClick);

  listClient_ = new ClientList(this);
  listClient_->setObjectName("ListClient");
  listClient_->setGeometry(6, 189, 592, 108);
  listClient_->viewport()->installEventFilter(this);

  connect(addButton("btnExit", "&Exit", "exit", {6, 299, 61, 22}), &QPushButton::clicked, this,
          &ConsoleWindow::exitProgram);
  connect(addButton("btnHide", "&Minimize", "minimize", {66, 299, 79, 22}), &QPushButton::clicked, this,
          &ConsoleWindow::minimizeWindow);
  btnHelp_ = addButton("btnHelp", "Help", "help", {182, 299, 61, 22});
  connect(btnHelp_, &QPushButton::clicked, this, &ConsoleWindow::btnHelpClick);
  btnNovelties_ = addButton("btnNovelties", "Novesties", "novelties", {242, 299, 83, 22});
  connect(btnNovelties_, &QPushButton::clicked, this, &ConsoleWindow::btnNoveltiesClick);
  connect(addButton("btnNews", "Last version", "news", {324, 299, 93, 22}), &QPushButton::clicked, this,
          &ConsoleWindow::btnNewsClick);
  btnControl_ = addButton("btnControl", "Control &server", "control", {482, 299, 116, 22});
  connect(btnControl_, &QPushButton::clicked, this, &ConsoleWindow::btnControlClick);

  // The object name is what control() searches for. The rectangle given here matters mainly for
  // its right edge, since the label is at once cut to the width of its text.
  auto lampLabel = [this](const char* name, const QString& text, const QColor& colour, QRect place) {
    auto* l = new QLabel(text, this);
    l->setObjectName(name);
    l->setGeometry(place);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    setRightAligned(l, text);
    return l;
  };
  auto lamp = [this](const char* name, QRect place) {
    auto* led = new StatusLamp(this);
    led->setObjectName(name);
    led->setGeometry(place);
    return led;
  };
  // These texts and the lamps' first look stay until serversStarted runs. A socket or HTTP pair
  // without configured endpoints keeps them after that as well.
  labelAdmin_ = lampLabel("labelAdmin", "Admin server", kNavy, {315, 26, 61, 13});
  ledHttpAdminServer_ = lamp("ledHttpAdminServer", {379, 27, 25, 12});
  labelSocket_ = lampLabel("labelSocket", "Status", kPurple, {450, 26, 30, 13});
  ledSocketServer_ = lamp("ledSocketServer", {483, 27, 25, 12});
  labelHttp_ = lampLabel("labelHttp", "Status", kMaroon, {539, 26, 30, 13});
  ledHttpServer_ = lamp("ledHttpServer", {572, 27, 25, 12});

  auto* statusBar1 = new QStatusBar(this);
  statusBar1->setObjectName("StatusBar1");
  statusBar1->setGeometry(3, 322, 597, 19);
  statusBar1->setSizeGripEnabled(false);
  auto panel = [statusBar1](const char* name, int width) {
    auto* p = new QLabel(statusBar1);
    p->setObjectName(name);
    p->setFixedWidth(width);
    p->setFrameShape(QFrame::Panel);
    p->setFrameShadow(QFrame::Sunken);
    // addWidget makes the status bar the owner of the panel.
    statusBar1->addWidget(p);
    return p;
  };
  statusPanel0_ = panel("statusPanel0", 200);
  statusPanel1_ = panel("statusPanel1", 50);
}

QAction* ConsoleWindow::addMenuEntry(const char* name, const QString& caption, const char* icon) {
  QAction* a = popupMenu_->addAction(picture(icon), caption);
  // menuAction finds the entry by this name, so a name changed here must change in the look-ups
  // too.
  a->setObjectName(name);
  return a;
}

void ConsoleWindow::buildMenu() {
  // Built before formCreate runs, because goToTray already switches entries of this menu.
  popupMenu_ = new QMenu(this);
  popupMenu_->setObjectName("PopupMenu1");
  connect(addMenuEntry("StartSocketServer", "Start socket server", "start"), &QAction::triggered, this,
          &ConsoleWindow::startSocketServerClick);
  connect(addMenuEntry("StopSocketServer", "Stop socket server", "stop"), &QAction::triggered, this,
          &ConsoleWindow::stopSocketServerClick);
  connect(addMenuEntry("RestartSocketServer", "Restart socket server", "restart"), &QAction::triggered, this,
          &ConsoleWindow::restartSocketServerClick);
  popupMenu_->addSeparator()->setObjectName("OddelovacSocketServer");
  connect(addMenuEntry("StartHttpServer", "Start http server", "start"), &QAction::triggered, this,
          &ConsoleWindow::startHttpServerClick);
  connect(addMenuEntry("StopHttpServer", "Stop http server", "stop"), &QAction::triggered, this,
          &ConsoleWindow::stopHttpServerClick);
  connect(addMenuEntry("RestartHttpServer", "Restart http server", "restart"), &QAction::triggered, this,
          &ConsoleWindow::restartHttpServerClick);
  popupMenu_->addSeparator()->setObjectName("OddelovacHttpServer");
  // The entries from here on act on the window alone, apart from Exit, which also leads to the
  // quit of the servers.
  connect(addMenuEntry("Ukaz", "Show", "show"), &QAction::triggered, this, &ConsoleWindow::showAndBringToFront);
  connect(addMenuEntry("Hide1", "Minimize", "minimize"), &QAction::triggered, this, &ConsoleWindow::minimizeWindow);
  popupMenu_->addSeparator()->setObjectName("N2");
  connect(addMenuEntry("Runtray1", "Run tray", "tray"), &QAction::triggered, this, &ConsoleWindow::goToTray);
  connect(addMenuEntry("Runnormal1", "Run normal", "normal"), &QAction::triggered, this, &ConsoleWindow::goToNormal);
  popupMenu_->addSeparator()->setObjectName("N3");
  connect(addMenuEntry("About1", "About ...", "info"), &QAction::triggered, this, &ConsoleWindow::about1Click);
  connect(addMenuEntry("Konec", "Exit", "exit"), &QAction::triggered, this, &ConsoleWindow::exitProgram);
}

void ConsoleWindow::buildTray() {
  tray_ = new QSystemTrayIcon(picture("parlo"), this);
  tray_->setToolTip("Parlo - Basic");
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Trigger is the plain click on the icon and Context the request for its menu, which opens 18
    // pixels above the pointer.
    if (reason == QSystemTrayIcon::Trigger) showAndBringToFront();
    if (reason == QSystemTrayIcon::Context) openPopupAt(QCursor::pos() - QPoint(0, 18));
  });
}

// findChild gives null for a name no entry has, and the callers use the result at once, so the
// names must match those in buildMenu exactly.
QAction* ConsoleWindow::menuAction(const char* name) const { return popupMenu_->findChild<QAction*>(name); }

QWidget* ConsoleWindow::control(const char* name) const { return findChild<QWidget*>(name); }

bool ConsoleWindow::trayIconUp() const { return tray_->isVisible(); }

void ConsoleWindow::formCreate() {
  // Lines are written on the log writer's thread; the list is filled on the
  // window's thread, batch by batch in their order.
  backend_.module().log.setConsoleSink([this](const std::string& line) { addConsoleLine(qs(line)); },
                                       [this](std::function<void()> showLines) {
                                         // With this window as the context object, the queued call
                                         // runs on the window's thread and is dropped by Qt if the
                                         // window is destroyed first.
                                         QMetaObject::invokeMethod(this, std::move(showLines), Qt::QueuedConnection);
                                       });
  // Follows the sink, so lines logged from here on can reach the list. It also sets noTray_, which
  // the end of this method reads.
  goToTray();
  // Brings the switch in line with the check box before the servers start to log.
  backend_.module().log.switches.showLog = chbProtocolOnline_->isChecked();
  backend_.run(ServerCommand::StartSocket);
  // The callback hangs on the second command: commands run in turn, so by then the socket start is
  // over as well.
  backend_.run(ServerCommand::StartHttp, guarded([this] { serversStarted(); }));
  const TDateTime now = backend_.module().clock.nowDateTime();
  statusPanel0_->setText(qs(" Start server: " + formatDate(now) + " " + formatTime(now)));
  // The top 30 pixels serve as the title bar of this frameless window; mousePressEvent starts a
  // drag only there.
  dragArea_ = QRect(0, 0, width(), 30);
  if (noTray_) {
    const std::string note = "No system tray: the console runs in normal mode";
    // With logging on, the note takes the normal way through the log. Otherwise it goes straight
    // to the list, with the time put in front here.
    if (backend_.module().log.switches.isLogging)
      backend_.module().log.logServer(note);
    else
      addConsoleLine(qs(formatTime(now) + "   " + note));
  }
}

// --- tray and window modes -------------------------------------------------

void ConsoleWindow::showAndBringToFront() {
  // show() alone would leave a minimized window minimized.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void ConsoleWindow::minimizeWindow() {
  // In tray mode the icon brings the window back, so it can vanish completely; in normal mode it
  // needs its place among the minimized windows.
  if (inTray_)
    hide();
  else
    showMinimized();
}

void ConsoleWindow::goToTray() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    // Without a tray the window stays in normal mode.
    noTray_ = true;
    // Both mode entries are switched off here, as there is no second mode to change to.
    inTray_ = false;
    menuAction("Runtray1")->setEnabled(false);
    menuAction("Runnormal1")->setEnabled(false);
    showAndBringToFront();
    return;
  }
  // The icon appears before the window is hidden, which leaves the user a way back.
  tray_->show();
  inTray_ = true;
  menuAction("Runtray1")->setEnabled(false);
  menuAction("Runnormal1")->setEnabled(true);
  hide();
}

void ConsoleWindow::goToNormal() {
  // With no icon showing, the window is already in normal mode or has no tray to leave.
  if (!tray_->isVisible()) return;
  tray_->hide();
  inTray_ = false;
  menuAction("Runtray1")->setEnabled(true);
  menuAction("Runnormal1")->setEnabled(false);
  showAndBringToFront();
}

// --- the log list ------------------------------------------------------------

void ConsoleWindow::addConsoleLine(const QString& line) {
  // Widgets may be touched only on their own thread. A call from elsewhere copies the line into a
  // queued call and returns at once; the second pass then finds the right thread and adds it.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, [this, line] { addConsoleLine(line); }, Qt::QueuedConnection);
    return;
  }
  listProtocol_->addLine(line);
}

// --- server commands ---------------------------------------------------------

std::function<void()> ConsoleWindow::guarded(std::function<void()> fn) {
  // A command may end after the window is gone (the quit at the module's end).
  return [self = QPointer<ConsoleWindow>(this), fn = std::move(fn)] {
    // The QPointer turns null when the window is destroyed, and fn, which holds a bare this, is
    // then not run.
    if (self) fn();
  };
}

// Gives the controls their first state after both start commands. Start is disabled in both menus,
// Stop and Restart follow whether endpoints are configured, and the lamps follow what the servers
// report.
void ConsoleWindow::serversStarted() {
  refreshSiteButtons();
  menuAction("StartSocketServer")->setEnabled(false);
  menuAction("StopSocketServer")->setEnabled(backend_.socketEndpointsConfigured());
  menuAction("RestartSocketServer")->setEnabled(backend_.socketEndpointsConfigured());
  menuAction("StartHttpServer")->setEnabled(false);
  menuAction("StopHttpServer")->setEnabled(backend_.httpEndpointsConfigured());
  menuAction("RestartHttpServer")->setEnabled(backend_.httpEndpointsConfigured());
  refreshSocketStatus();
  refreshHttpStatus();
  {
    const bool active = backend_.adminServerActive();
    ledHttpAdminServer_->setColour(active ? kLime : kRed);
    setRightAligned(labelAdmin_, active ? "Admin server - start" : "Admin server - stop");
  }
  // Sent last, so a receiver finds menus, lamps and labels already up to date.
  emit serversUp();
}

// Start is the opposite of Stop and Restart: a running server can be stopped or restarted, a
// stopped one only started.
void ConsoleWindow::setSocketMenu(bool running) {
  menuAction("StartSocketServer")->setEnabled(!running);
  menuAction("StopSocketServer")->setEnabled(running);
  menuAction("RestartSocketServer")->setEnabled(running);
}

void ConsoleWindow::setHttpMenu(bool running) {
  menuAction("StartHttpServer")->setEnabled(!running);
  menuAction("StopHttpServer")->setEnabled(running);
  menuAction("RestartHttpServer")->setEnabled(running);
}

void ConsoleWindow::refreshSocketStatus() {
  try {
    // Without endpoints there is no state to show, and lamp, label and client list stay as they
    // are.
    if (!backend_.socketEndpointsConfigured()) return;
    const bool on = backend_.acceptingConnections();
    ledSocketServer_->setColour(on ? kLime : kRed);
    setRightAligned(labelSocket_, on ? "Socket - start" : "Socket - stop");
    // Stopping or starting changes the connections, so the list is read again. This also replaces
    // a server info view with the client list.
    btnRefreshClick();
  } catch (...) {
  }
}

// Works like the socket refresh but leaves the client list alone, which shows nothing of the HTTP
// server that would need a new reading.
void ConsoleWindow::refreshHttpStatus() {
  try {
    if (!backend_.httpEndpointsConfigured()) return;
    const bool on = backend_.httpServerActive();
    ledHttpServer_->setColour(on ? kLime : kRed);
    setRightAligned(labelHttp_, on ? "Http - start" : "Http - stop");
  } catch (...) {
  }
}

// Help and Novelties open pages of the web site, so both need one to be set. It runs after socket
// starts and restarts, when the setting may have changed.
void ConsoleWindow::refreshSiteButtons() {
  const bool site = !backend_.webSite().empty();
  btnHelp_->setEnabled(site);
  btnNovelties_->setEnabled(site);
}

// Each command runs in turn with those from elsewhere (the administration
// server, the restart timer); the menu and lamps follow once it is over.
void ConsoleWindow::startSocketServerClick() {
  backend_.run(ServerCommand::StartSocket, guarded([this] {
                 refreshSiteButtons();
                 // When the start did not succeed, menu and lamp keep showing the stopped state.
                 if (!backend_.acceptingConnections()) return;
                 setSocketMenu(true);
                 refreshSocketStatus();
               }));
}

void ConsoleWindow::stopSocketServerClick() {
  backend_.run(ServerCommand::StopSocket, guarded([this] {
                 // A server that still accepts connections was not stopped, so the menu goes on
                 // offering Stop.
                 if (backend_.acceptingConnections()) return;
                 setSocketMenu(false);
                 refreshSocketStatus();
               }));
}

void ConsoleWindow::restartSocketServerClick() {
  backend_.run(ServerCommand::RestartSocket, guarded([this] {
                 refreshSiteButtons();
                 // A start that failed leaves the server stopped: the menu and lamp say so.
                 setSocketMenu(backend_.acceptingConnections());
                 // Runs after the menu is set, and itself returns early when no endpoints are
                 // configured.
                 refreshSocketStatus();
               }));
}

void ConsoleWindow::startHttpServerClick() {
  backend_.run(ServerCommand::StartHttp, guarded([this] {
                 // Same rule as for the socket server: the display changes only if the server is
                 // really active.
                 if (!backend_.httpServerActive()) return;
                 setHttpMenu(true);
                 refreshHttpStatus();
               }));
}

void ConsoleWindow::stopHttpServerClick() {
  backend_.run(ServerCommand::StopHttp, guarded([this] {
                 if (backend_.httpServerActive()) return;
                 setHttpMenu(false);
                 refreshHttpStatus();
               }));
}

void ConsoleWindow::restartHttpServerClick() {
  backend_.run(ServerCommand::RestartHttp, guarded([this] {
                 // Takes the state as it is after the restart, so a failed start enables Start
                 // again and disables Stop and Restart.
                 setHttpMenu(backend_.httpServerActive());
                 refreshHttpStatus();
               }));
}

// --- buttons -----------------------------------------------------------------

void ConsoleWindow::btnRefreshClick() {
  try {
    QStringList rows;
    // The backend gives one text for all clients; textRows cuts it into rows. The new list is
    // complete before the old one is replaced, so an exception up to that point leaves the old
    // view standing.
    for (auto& row : socket::textRows(backend_.clientListText())) rows << qs(row);
    listClient_->setRows(rows);
    // The number in brackets is the count of rows shown: three rows give "Client list [3]".
    labClient_->setText(QString("Client list [%1]").arg(rows.size()));
    labClient_->adjustSize();
  } catch (...) {
  }
}

void ConsoleWindow::btnServerStateClick() {
  try {
    // Emptied before the backend is asked, so if a question throws, no old client rows remain.
    listClient_->clear();
    QStringList rows;
    rows << (backend_.httpServerActive() ? "Http server: start" : "Http server: stop");
    rows << (backend_.acceptingConnections() ? "Socket server: start" : "Socket server: stop");
    rows << "";
    for (auto& line : backend_.serverInfoLines()) rows << qs(line);
    listClient_->setRows(rows);
    // Shares the list and its caption with the client view; Refresh client list switches back.
    labClient_->setText("Server info");
    labClient_->adjustSize();
  } catch (...) {
  }
}

void ConsoleWindow::btnClearClick() { listProtocol_->clear(); }

void ConsoleWindow::chbProtocolOnlineClick() {
  backend_.module().log.switches.showLog = chbProtocolOnline_->isChecked();
}

void ConsoleWindow::btnControlClick() {
  // The window has no frame, so pos() is also the screen position of its inner corner, and adding
  // the button's place gives screen coordinates. With the button at (482, 299) the menu opens at
  // (438, 59) inside the window.
  openPopupAt(pos() + btnControl_->pos() + QPoint(-44, -240));
}

void ConsoleWindow::btnHelpClick() {
  const std::string site = backend_.webSite();
  // Asked again here, because the setting may have changed since the button was last enabled.
  if (!site.empty()) QDesktopServices::openUrl(QUrl(qs(site)));
}

void ConsoleWindow::btnNoveltiesClick() {
  const std::string site = backend_.webSite();
  if (!site.empty()) QDesktopServices::openUrl(QUrl(qs(site + "/en/history.aspx")));
}

void ConsoleWindow::btnNewsClick() {
  // The test is made at each click, so a plug-in file put in place while the console runs is
  // noticed without a restart.
  if (backend_.newsPluginPresent()) {
    backend_.showNewsNow();
    return;
  }
  showInfoBox(qs("To use this function you have to put the file news.plv to the folder XTRA.\n"
                 "Details can be found on address\n" +
                 backend_.webSite()));
}

void ConsoleWindow::about1Click() {
  const ParloModule& m = backend_.module();
  showInfoBox(qs("Parlotron - Parlo [Basic]\nVersion: " + m.identity.fileVersion + "\nProtokol version: " + m.identity.protocolVersion +
                 "\n"));
}

void ConsoleWindow::showInfoBox(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, "Info", text, QMessageBox::Ok, this);
  box.setObjectName("infoBox");
  box.setWindowModality(Qt::ApplicationModal);
  // exec runs its own event loop and returns when the box is closed, so the box can live on the
  // stack while queued log lines still arrive.
  box.exec();
}

void ConsoleWindow::openPopupAt(const QPoint& globalPos) {
  // Help and Novelties follow the web-site setting of the last load.
  popupMenu_->popup(globalPos);
}

// --- closing, dragging, right clicks -----------------------------------------

void ConsoleWindow::exitProgram() {
  // Tells closeEvent that this is a real exit; without it, tray mode would just hide the window.
  closing_ = true;
  close();
}

// An exit takes two passes. The first sets closing_, asks for the quit and ignores the event; when
// the quit ends, its callback sets serversEnded_ and calls close() again, and that pass accepts.
// In between the window stays usable and its event loop keeps running.
void ConsoleWindow::closeEvent(QCloseEvent* event) {
  if (!closing_ && inTray_) {
    // The close command in tray mode only hides the window.
    hide();
    event->ignore();
    return;
  }
  // Also set for a close in normal mode, so the later close() from the callback gets past the tray
  // test even if the window has gone to the tray meanwhile.
  closing_ = true;
  if (!serversEnded_) {
    // The servers stop first (the quit); the window closes once they have.
    event->ignore();
    // Further close requests while the servers are stopping are ignored without sending a second
    // quit.
    if (!quitAsked_) {
      quitAsked_ = true;
      backend_.run(ServerCommand::Quit, guarded([this] {
                     serversEnded_ = true;
                     close();
                   }));
    }
    return;
  }
  if (tray_) tray_->hide();
  event->accept();
  // Sent on the accepted pass alone, thus after the quit command has ended.
  emit closed();
}

void ConsoleWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    openPopupAt(event->globalPosition().toPoint());
    return;
  }
  if (event->button() == Qt::LeftButton && dragArea_.contains(event->position().toPoint())) {
    // When the platform takes over the move, dragging_ stays false and the mouse handlers below
    // have nothing to do.
    if (windowHandle() && windowHandle()->startSystemMove()) return;
    dragging_ = true;  // no window manager to move it: move it ourselves
    // Remembers where the window was gripped. Pressed at (500, 310) with the window at (480, 300),
    // the offset is (20, 10); a pointer at (510, 330) then puts the window at (490, 320).
    dragOffset_ = event->globalPosition().toPoint() - pos();
  }
}

void ConsoleWindow::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) move(event->globalPosition().toPoint() - dragOffset_);
}

void ConsoleWindow::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

// Opens the menu for right clicks on the two lists, which would otherwise take the press
// themselves and not pass it to mousePressEvent.
bool ConsoleWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton &&
      (watched == listProtocol_->viewport() || watched == listClient_->viewport())) {
    openPopupAt(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    // Ends the event here, so the right click does not also select the row under the pointer.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace parlo::console
