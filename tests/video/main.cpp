// The video tests' main: the offscreen platform, as for every test folder,
// with three more screens whose device pixel ratios are 1.25, 1.5 and 2 (the
// desktop scales of 125 %, 150 % and 200 %), beside the usual first screen
// of ratio 1 that windows open on, so that the grid is tested in windows on
// scaled screens within one run.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && qEnvironmentVariableIsEmpty("QT_SCREEN_SCALE_FACTORS") &&
        dir.isValid()) {
        QFile config(dir.filePath("screens.json"));
        if (config.open(QIODevice::WriteOnly) && config.write(R"({"screens": [
                {"name": "", "x": 0, "y": 0, "width": 800, "height": 800},
                {"name": "scaled-125", "x": 10000, "y": 0, "width": 4000, "height": 3000},
                {"name": "scaled-150", "x": 20000, "y": 0, "width": 4000, "height": 3000},
                {"name": "scaled-200", "x": 30000, "y": 0, "width": 4000, "height": 3000}]})") > 0) {
            config.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
            qputenv("QT_SCREEN_SCALE_FACTORS", "1;1.25;1.5;2");
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
