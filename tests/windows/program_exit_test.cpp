#include <QProcess>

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

}  // namespace
