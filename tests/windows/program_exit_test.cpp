#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The program ends cleanly after it has held large pictures: every picture
// still held by the workspace when main returns gives its memory back
// safely, whatever order the statics are destroyed in.
TEST(ProgramExitTest, EndsWithStatusZeroAfterLargePicturesAndARefusedJpeg)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(ZORVEL_EXIT_CHILD), {});
    ASSERT_TRUE(child.waitForStarted());
    // A guard against a hang, not a measure of speed.
    ASSERT_TRUE(child.waitForFinished(300000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}

// Without a runtime folder in the environment the program makes its own,
// private one before Qt starts: no "XDG_RUNTIME_DIR not set" warning, and
// the folder is gone again once the program ends (nothing was left in it).
TEST(ProgramExitTest, MakesItsOwnRuntimeFolderWhenNoneIsSet)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(ZORVEL_EXIT_CHILD), {});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(300000));  // a guard against a hang
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << output.toStdString();
    const QRegularExpressionMatch made = QRegularExpression(QStringLiteral("runtime folder: (\\S+)")).match(output);
    ASSERT_TRUE(made.hasMatch()) << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(made.captured(1))) << made.captured(1).toStdString();
}

// Zorvel --version and --help answer without a display: no platform asked
// for, no X display, no Wayland.
TEST(ProgramExitTest, VersionAndHelpNeedNoDisplay)
{
    struct Case {
        const char* argument;
        const char* starts;
    } const cases[] = {
        {"--version", "Zorvel " ZORVEL_VERSION "\n"},
        {"-V", "Zorvel " ZORVEL_VERSION "\n"},
        {"--help", "Usage: Zorvel "},
        {"-h", "Usage: Zorvel "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(ZORVEL_PROGRAM), {QString::fromLatin1(c.argument)});
        ASSERT_TRUE(program.waitForStarted());
        ASSERT_TRUE(program.waitForFinished(60000));
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(out.startsWith(QString::fromUtf8(c.starts))) << out.toStdString();
        EXPECT_EQ(err, QString()) << err.toStdString();
    }
}

}  // namespace
