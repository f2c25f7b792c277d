#pragma once
// The operator console: a frameless 604 x 344 window with the live log, the
// client list or server info, three status lamps and a pop-up menu that
// starts, stops and restarts the socket and HTTP servers; it lives in the
// system tray unless the operator runs it in normal mode.
//
// Qt thread only (the server's main thread). Controls carry the component
// names of the console as their object names.
#include <QPoint>
#include <QRect>
#include <functional>

#include <QWidget>

#include "app/ConsoleBackend.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QSystemTrayIcon;

namespace parlo::console {

class ClientList;
class LogList;
class StatusLamp;

class ConsoleWindow : public QWidget {
  Q_OBJECT
 public:
  explicit ConsoleWindow(ConsoleBackend& backend, QWidget* parent = nullptr);
  ~ConsoleWindow() override;

  // The window's creation: console sink, tray, start of both servers, menu,
  // lamps and status bar. Call once, with the window still hidden.
  void formCreate();

  ConsoleBackend& backend() { return backend_; }
  bool inTray() const { return inTray_; }
  bool trayIconUp() const;
  QMenu* popupMenu() const { return popupMenu_; }
  QAction* menuAction(const char* name) const;
  // The caption and place of a control, by its component name.
  QWidget* control(const char* name) const;

 signals:
  // The window has closed for good (Exit or the close command in normal mode).
  void closed();
  // The starts of the window's creation are over.
  void serversUp();

 public slots:
  // "Show", a left click on the tray icon, a second start.
  void showAndBringToFront();
  // "Exit": stop both servers and close.
  void exitProgram();
  // "Minimize": hide in tray mode, otherwise minimise.
  void minimizeWindow();
  void goToTray();
  void goToNormal();
  // The console sink: adds a line to the log list (any thread).
  void addConsoleLine(const QString& line);

  // The commands of the menu and the buttons.
  void startSocketServerClick();
  void stopSocketServerClick();
  void restartSocketServerClick();
  void startHttpServerClick();
  void stopHttpServerClick();
  void restartHttpServerClick();
  void btnRefreshClick();
  void btnServerStateClick();
  void btnClearClick();
  void chbProtocolOnlineClick();
  void btnControlClick();
  void btnHelpClick();
  void btnNoveltiesClick();
  void btnNewsClick();
  void about1Click();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildControls();
  void buildMenu();
  void buildTray();
  QPushButton* addButton(const char* name, const QString& caption, const char* icon, QRect place);
  QAction* addMenuEntry(const char* name, const QString& caption, const char* icon);
  void refreshSocketStatus();
  void refreshHttpStatus();
  // Help and Novelties need the web-site setting of the last configuration load.
  void refreshSiteButtons();
  void setSocketMenu(bool running);
  void setHttpMenu(bool running);
  void openPopupAt(const QPoint& globalPos);
  void showInfoBox(const QString& text);
  // The rest of the window's creation, once both servers' starts are over.
  void serversStarted();
  // `fn` for a command's end, run only while the window still exists.
  std::function<void()> guarded(std::function<void()> fn);

  ConsoleBackend& backend_;
  bool inTray_ = false;
  bool noTray_ = false;    // the desktop has no system tray
  bool closing_ = false;   // Exit, or the close command in normal mode
  bool quitAsked_ = false;     // the close has handed the quit over
  bool serversEnded_ = false;  // the quit is over: the window may close
  QRect dragArea_;
  QPoint dragOffset_;
  bool dragging_ = false;

  LogList* listProtocol_ = nullptr;
  ClientList* listClient_ = nullptr;
  QLabel* labClient_ = nullptr;
  QCheckBox* chbProtocolOnline_ = nullptr;
  QPushButton* btnHelp_ = nullptr;
  QPushButton* btnNovelties_ = nullptr;
  QPushButton* btnControl_ = nullptr;
  QLabel *labelAdmin_ = nullptr, *labelSocket_ = nullptr, *labelHttp_ = nullptr;
  StatusLamp *ledHttpAdminServer_ = nullptr, *ledSocketServer_ = nullptr, *ledHttpServer_ = nullptr;
  QLabel *statusPanel0_ = nullptr, *statusPanel1_ = nullptr;
  QMenu* popupMenu_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace parlo::console
