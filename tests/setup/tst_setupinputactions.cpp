// test-labels: gl
// What the layer panel's buttons do: the preview of the input ("Test"), the
// "..." file choosers, "Delete calibration data", files dropped on the path
// fields; and one picture of each input type's page for review.
#include "base/appsettings.h"
#include "setup/mylineedit.h"
#include "setup/setupinputwidget.h"
#include "tests/setup/panelkit.h"
#include "tests/support/testsupport.h"
#include "videoinput/stills/videoinputtestimage.h"
#include "videoinput/videoinput.h"
#include "view/layer.h"
#include "view/myglwidget.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

using namespace PanelKit;

namespace {

// Calls `answer` with the modal window that shows up while it lives (it runs
// inside that window's own event loop), again on each tick while the window
// stays open; after 500 tries it closes the window, so that a window that
// ignores the answer fails the test instead of hanging it.
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(QWidget *)> answer)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (++m_tries > 500) {
                qWarning("the modal window %s did not take the answer", modal->metaObject()->className());
                modal->close();
                return;
            }
            answer(modal);
        });
        m_timer.start(20);
    }
    bool answered() const { return m_tries > 0 && m_tries <= 500; }

private:
    QTimer m_timer;
    int m_tries = 0;
};

QAbstractButton *buttonWithText(QWidget *window, const QString &text)
{
    const QList<QAbstractButton *> buttons = window->findChildren<QAbstractButton *>();
    for (QAbstractButton *b : buttons) {
        if (b->text().remove('&') == text)
            return b;
    }
    return nullptr;
}

} // namespace

class TestSetupInputActions : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString file(const QString &name) const { return QDir(m_dir.path()).absoluteFilePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QVERIFY(TestSupport::twoColourImage(64, 32, Qt::red, Qt::blue).save(file("picture.png")));
    }

    void init()
    {
        appSettings().clear();
        appSettings().sync();
    }

    // "Test" shows the input in a preview view inside a window-modal dialog
    // of the setup window; closing the dialog ends the input.
    void previewReleasesInput()
    {
        QWidget window;
        auto *panel = new SetupInputWidget(&window, 1);
        QVERIFY(selectType(panel, VideoInput::TestImage));
        QVERIFY(setControl(panel, "photoPath", file("picture.png")));

        QPointer<VideoInput> input;
        QString path;
        QSize size;
        Qt::WindowModality modality = Qt::NonModal;
        QWidget *parent = nullptr;
        ModalAnswer answer([&](QWidget *modal) {
            modality = modal->windowModality();
            parent = modal->parentWidget();
            size = modal->size();
            auto *view = modal->findChild<MyGLWidget *>();
            if (view && view->layers().size() == 1) {
                input = view->layers()[0].input.data();
                if (auto *photo = qobject_cast<VideoInputTestImage *>(input.data()))
                    path = photo->path();
            }
            if (QAbstractButton *ok = buttonWithText(modal, "Ok"))
                ok->click();
        });
        control<QPushButton>(panel, "test")->click();
        QVERIFY(answer.answered());
        QCOMPARE(modality, Qt::WindowModal);
        QCOMPARE(parent, &window);
        QCOMPARE(size, QSize(1024, 768));
        QCOMPARE(path, file("picture.png"));
        // Released with the dialog: nobody else held the input.
        QTRY_VERIFY_WITH_TIMEOUT(input.isNull(), 10000);
        QVERIFY(!window.findChild<MyGLWidget *>());
        QVERIFY(!window.findChild<QDialog *>());
    }

    // A duplicating layer has nothing of its own to show.
    void previewWithoutOwnPicture_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message"); // empty: nothing opens

        QTest::newRow("Duplicate Previous Layer") << int(VideoInput::Dummy) << "";
    }

    void previewWithoutOwnPicture()
    {
        QFETCH(int, type);
        QFETCH(QString, message);
        QWidget window;
        auto *panel = new SetupInputWidget(&window, 1);
        QVERIFY(selectType(panel, type));
        QString shown;
        ModalAnswer answer([&](QWidget *modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                shown = box->text();
            modal->close();
        });
        control<QPushButton>(panel, "test")->click();
        // The click returns only once a modal window it opened is closed.
        QCOMPARE(answer.answered(), !message.isEmpty());
        QCOMPARE(shown, message);
        QVERIFY(!window.findChild<MyGLWidget *>());
    }

    // The "..." buttons open a file chooser in the field's folder and put the
    // chosen file into the field; the slideshow's takes names that do not
    // exist yet.
    void browse_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("mode");

        QTest::newRow("photo") << int(VideoInput::TestImage) << "photoBrowse"
                               << "photoPath"
                               << "picture.png" << int(QFileDialog::ExistingFile);
        QTest::newRow("slideshow, new name") << int(VideoInput::Slideshow) << "slideshowBrowse"
                                             << "slideshowPath"
                                             << "later.jpg" << int(QFileDialog::AnyFile);
        QTest::newRow("video") << int(VideoInput::Video) << "videoBrowse"
                               << "videoPath"
                               << "picture.png" << int(QFileDialog::ExistingFile);
    }

    void browse()
    {
        QFETCH(int, type);
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(QString, chosen);
        QFETCH(int, mode);
        QWidget window;
        auto *panel = new SetupInputWidget(&window, 1);
        QVERIFY(selectType(panel, type));
        QVERIFY(setControl(panel, field, m_dir.path()));

        QString folder;
        int fileMode = -1;
        ModalAnswer answer([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            folder = dialog->directory().absolutePath();
            fileMode = dialog->fileMode();
            // Typed as the user would: the name into the name field of the
            // folder the dialog shows (a name that does not exist yet cannot
            // be selected in its list).
            if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit"))
                name->setText(QFileInfo(file(chosen)).fileName());
            // The dialog may still be loading its view of the folder; the
            // next tick tries again.
            if (dialog->selectedFiles() == QStringList { file(chosen) })
                static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        });
        control<QPushButton>(panel, button)->click();
        QVERIFY(answer.answered());
        QCOMPARE(folder, QDir(m_dir.path()).absolutePath());
        QCOMPARE(fileMode, mode);
        QCOMPARE(controlValue(panel, field).toString(), file(chosen));
    }

    // "Delete calibration data" asks first; only Yes removes the slideshows'
    // stored sets, from the file as well.
    void deleteCalibrationData_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("removed");

        QTest::newRow("Yes") << "Yes" << true;
        QTest::newRow("Cancel") << "Cancel" << false;
    }

    void deleteCalibrationData()
    {
        QFETCH(QString, answer);
        QFETCH(bool, removed);
        AppSettings &s = appSettings();
        s.setValue("slidedescs/holiday_jpg/pitch", 0.75);
        s.setValue("slidedescs/b_png/yaw", 3);
        s.setValue("global/fullscreen", false);
        QVERIFY(settingsFileBytes().contains("holiday_jpg"));

        QWidget window;
        auto *panel = new SetupInputWidget(&window, 0);
        QString title;
        QString text;
        ModalAnswer answering([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QAbstractButton *button = box ? buttonWithText(box, answer) : nullptr;
            if (!button) {
                modal->close();
                return;
            }
            title = box->windowTitle();
            text = box->text();
            button->click();
        });
        control<QPushButton>(panel, "deleteCalibration")->click();
        QVERIFY(answering.answered());
        QCOMPARE(title, "Delete calibration data");
        QCOMPARE(text, "Are you sure to delete the calibration data of all known pictures?");
        QCOMPARE(s.contains("slidedescs/holiday_jpg/pitch"), !removed);
        // Written to the file at once, and nothing else went with it.
        QSettings onDisk(s.fileName(), AppSettings::storeFormat());
        QCOMPARE(onDisk.childGroups().contains("slidedescs"), !removed);
        QCOMPARE(onDisk.value("global/fullscreen").toBool(), false);
    }

    // Files dropped on a path field: the first local file wins, anything
    // else leaves the field as it was.
    void dropOnPathField_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("entered");
        QTest::addColumn<QString>("text");

        const QUrl first = QUrl::fromLocalFile("/media/first.mp4");
        const QUrl second = QUrl::fromLocalFile("/media/second.mp4");
        QTest::newRow("two local files") << QList<QUrl> { first, second } << true << "/media/first.mp4";
        QTest::newRow("one local file") << QList<QUrl> { second } << true << "/media/second.mp4";
        QTest::newRow("web link") << QList<QUrl> { QUrl("https://example.org/v.mp4") } << true << "old";
        QTest::newRow("web link before a file")
            << QList<QUrl> { QUrl("https://example.org/v.mp4"), first } << true << "old";
        QTest::newRow("plain text") << QList<QUrl>() << false << "old";
    }

    void dropOnPathField()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, entered);
        QFETCH(QString, text);
        MyLineEdit field(QStringLiteral("old"));
        QMimeData data;
        if (urls.isEmpty())
            data.setText(QStringLiteral("/media/typed.mp4"));
        else
            data.setUrls(urls);

        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        QApplication::sendEvent(&field, &enter);
        QCOMPARE(enter.isAccepted(), entered);

        QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.ignore();
        QApplication::sendEvent(&field, &drop);
        QCOMPARE(field.text(), text);
        QCOMPARE(drop.isAccepted(), text != "old");
    }

    // One picture per input type's page, for review (into the folder named by
    // TESSERINE_SCREENSHOTS, or the working folder); every page looks
    // different.
    void pagePictures()
    {
        QString folder = qEnvironmentVariable("TESSERINE_SCREENSHOTS");
        if (folder.isEmpty())
            folder = QDir::currentPath();
        QVERIFY(QDir().mkpath(folder));
        SetupInputWidget panel(nullptr, 1);
        panel.resize(640, 300);
        auto *types = control<QComboBox>(&panel, "typeList");
        QList<QImage> pictures;
        for (int i = 0; i < types->count(); ++i) {
            types->setCurrentIndex(i);
            const QImage picture = panel.grab().toImage();
            QVERIFY(!picture.isNull());
            for (const QImage &other : qAsConst(pictures))
                QVERIFY2(picture != other, qPrintable(types->currentText()));
            pictures << picture;
            QString name = types->currentText().toLower();
            name.replace(QRegularExpression("[^a-z0-9]+"), "-");
            const QString path = QDir(folder).filePath(QStringLiteral("setup-panel-%1.png").arg(name));
            QVERIFY2(picture.save(path), qPrintable(path));
        }
        QCOMPARE(pictures.size(), 8);
    }
};

TESSERINE_PANEL_TEST_MAIN(TestSetupInputActions)
#include "tst_setupinputactions.moc"
