// What the X server receives from the windows: their names, exactly as the
// program sets them, and their sizes. Runs on an X server (xvfb-run) with the
// application object the program itself uses, and asks the server through
// xprop and xwininfo, as a window manager would see the windows.
#include <functional>

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include "app/about_dialog.h"
#include "app/corvane_lx_reprogram_dialog.h"
#include "app/corvane_lx_setup_app.h"
#include "app/corvane_lx_setup_dialog.h"
#include "app/dialog_template.h"
#include "reader/halvern_lx_interface.h"
#include "tests/common/temp_port_map.h"
#include "tests/common/trace_capture.h"

using namespace corvane;

namespace {

QString Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000)) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The window's WM_NAME and _NET_WM_NAME as the server holds them.
QStringList WindowNames(const QWidget& window)
{
    const QString output = Run("xprop", {"-id", QString::number(window.winId()), "WM_NAME", "_NET_WM_NAME"});
    static const QRegularExpression property(R"re(^(?:WM_NAME|_NET_WM_NAME)\([A-Z0-9_]+\) = "(.*)"$)re");
    QStringList names;
    for (const QString& line : output.split('\n')) {
        const QRegularExpressionMatch match = property.match(line);
        if (match.hasMatch()) {
            names << match.captured(1);
        }
    }
    return names;
}

// The names once the server has them, after up to a few seconds.
QStringList SettledWindowNames(const QWidget& window, const QString& expected)
{
    QStringList names;
    for (int attempt = 0; attempt < 50; ++attempt) {
        QCoreApplication::processEvents();
        names = WindowNames(window);
        if (names == QStringList{expected, expected}) {
            break;
        }
        QThread::msleep(50);
    }
    return names;
}

// The window's size as the server holds it.
QSize ServerSize(const QWidget& window)
{
    const QString output = Run("xwininfo", {"-id", QString::number(window.winId())});
    const QRegularExpressionMatch width = QRegularExpression(R"(Width: (\d+))").match(output);
    const QRegularExpressionMatch height = QRegularExpression(R"(Height: (\d+))").match(output);
    return width.hasMatch() && height.hasMatch() ? QSize(width.captured(1).toInt(), height.captured(1).toInt())
                                                 : QSize();
}

} // namespace

class X11WindowTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        portMap = std::make_unique<testing::TempPortMap>();
        trace = std::make_unique<testing::TraceCapture>();
    }
    void cleanup()
    {
        trace.reset();
        portMap.reset();
    }

    void onAnXServer() { QCOMPARE(QGuiApplication::platformName(), QString("xcb")); }

    // The captions reach the window manager as written: nothing appended.
    void captionsReachTheWindowManagerAsSet()
    {
        CorvaneLxSetupDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QString mainCaption = "Corvane NX Reader Setup Version 1.01";
        QCOMPARE(SettledWindowNames(dialog, mainCaption), QStringList({mainCaption, mainCaption}));

        // The About box as the window's About command opens it.
        QStringList aboutNames;
        QString aboutCaption = "About Corvane NX Reader Setup ...";
        QTimer::singleShot(100, &dialog, [&] {
            auto* about = qobject_cast<AboutDialog*>(QApplication::activeModalWidget());
            if (about != nullptr) {
                aboutNames = SettledWindowNames(*about, aboutCaption);
                about->accept();
            }
        });
        dialog.OnSysCommand(CorvaneLxSetupDialog::kAboutCommand);
        QCOMPARE(aboutNames, QStringList({aboutCaption, aboutCaption}));

        HalvernLxInterface session;
        CorvaneLxReprogramDialog reprogram(&session);
        reprogram.show();
        QVERIFY(QTest::qWaitForWindowExposed(&reprogram));
        const QString reprogramCaption = "Re-program Corvane LX "; // the template's, trailing blank and all
        QCOMPARE(SettledWindowNames(reprogram, reprogramCaption), QStringList({reprogramCaption, reprogramCaption}));
    }

    // At 96 dpi the main window's 805 x 338 dialog units are 1208 x 549 pixels, which leave a 1366 x 768
    // screen room for a title bar and a panel.
    void mainWindowFitsALaptopScreen()
    {
        CorvaneLxSetupDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(LogicalDpi(&dialog), 96.0);
        QTRY_COMPARE(ServerSize(dialog), QSize(1208, 549));
    }

private:
    std::unique_ptr<testing::TempPortMap> portMap;
    std::unique_ptr<testing::TraceCapture> trace;
};

int main(int argc, char** argv)
{
    CorvaneLxSetupApp app(argc, argv);
    X11WindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "x11_window_test.moc"
