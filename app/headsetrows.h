#pragma once

#include "apkmanifest.h"
#include "devicekind.h"
#include "flowoutcome.h"
#include "headsetfacts.h"
#include "packageoperation.h"
#include "transferprogress.h"

#include <QChar>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

struct HeadsetView;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class HeadsetRowView;

// A headset's own run as its row tells it.
struct RowRun
{
    enum Phase
    {
        None,
        Waiting,
        Sending,
        Installing,
        Removing,
        Verdict,
    };
    Phase phase = None;
    PackageOperation operation = PackageOperation::Install;
    // Waiting: what for, in the installer's words.
    QString waitingFor;
    // Sending: the share in whole percent and the seconds left, each -1 while unknown.
    int percent = -1;
    qint64 secondsLeft = -1;
    FlowOutcome outcome = FlowOutcome::Done;
    // The failure's short word; empty where the run gave none.
    QString word;
};

// One device as its row shows it.
struct HeadsetRow
{
    QString serial;
    // "Quest 3"; empty when adb has not told it.
    QString model;
    // The USB port as adb's long listing names it without its "usb:" ("1-1.2"); empty for a
    // device on the network and while the long listing is not read.
    QString usb;
    // adb's word ("device", "unauthorized", ...).
    QString state;
    DeviceKind kind = DeviceKind::Unknown;
    bool viewerKnown = false;
    InstalledVersion viewer;
    // No longer listed: the row stays, marked, until the next click.
    bool departed = false;
    RowRun run;
};

// A row of what the installer knows of a device.
HeadsetRow headsetRowOf(const HeadsetView& view);

// What a row shows, column by column. Outside texts are made fit to stand among the program's
// words; the window elides them, never the shortened serial.
struct HeadsetRowWords
{
    enum Tone
    {
        Good,
        Waiting,
        Trouble,
        Quiet,
    };
    // Tells the row's state by its shape as well as by its tone's colour.
    QChar mark;
    Tone tone = Quiet;
    QString model;
    QString serial;
    QString port;
    QString state;
};
HeadsetRowWords headsetRowWords(const HeadsetRow& row, const ApkManifest& shipped);

// The rows after a new listing: each keeps its place and takes what the listing says of its
// device, a new device's row comes last in the listing's order, and a device no longer listed
// keeps its row, marked departed, while the list shows (two rows or more); otherwise it goes.
QList<HeadsetRow> rowsAfterListing(const QList<HeadsetRow>& shown, const QList<HeadsetRow>& listed);
// An Install or Uninstall click: the departed rows go, the verdicts stay until their rows' next
// run.
QList<HeadsetRow> rowsAfterClick(QList<HeadsetRow> rows);
// Whether the list stands in place of the status line: with two rows or more.
bool rowsListShown(const QList<HeadsetRow>& rows);

// The list of devices under the buttons, a row for each: its model and shortened serial, its USB
// port, its state or what to do, the viewer on it, and during a run its own progress, then its
// verdict. It takes the room it is given; the rows that do not fit scroll, and the title says how
// many there are. No text from adb changes its size.
class HeadsetRows : public QWidget
{
    Q_OBJECT

public:
    explicit HeadsetRows(QWidget* parent = nullptr);
    ~HeadsetRows() override;

    // The devices adb lists now, in its order; their runs are told apart, below.
    void showListing(const QList<HeadsetRow>& listed);
    void setShippedPackage(const ApkManifest& manifest);
    // The title's tooltip, whatever the rows.
    void setNote(const QString& text);
    // Install or Uninstall was clicked.
    void beginClick();

    // Each headset's run, by its serial; a serial without a row is passed over.
    void showWaiting(const QString& serial, const QString& what);
    void showTransferStarted(PackageOperation operation, const QString& serial);
    // Bytes adb has read of the package (-1 while unknown), its size, ms since the start.
    void showProgress(const QString& serial, qint64 sent, qint64 total, qint64 elapsedMs);
    void showTransferFinished(const QString& serial);
    void showVerdict(PackageOperation operation, const QString& serial, FlowOutcome outcome,
                     const QString& word);

    const QList<HeadsetRow>& rows() const { return shownRows; }
    bool isListShown() const { return rowsListShown(shownRows); }
    // Whether some rows are out of sight; then the list is a stop of the keyboard's focus.
    bool scrolls() const;
    QWidget* scrollingList() const;

signals:
    // The list came or went: it stands in place of the status line while it is shown.
    void listShownChanged(bool shown);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HeadsetRow* rowOf(const QString& serial);
    void setRows(const QList<HeadsetRow>& rows);
    void render();
    void renderTitle();

    QList<HeadsetRow> shownRows;
    ApkManifest shipped;
    QString note;
    // Each transfer's samples, for its share and the time left.
    QHash<QString, TransferEstimate> estimates;
    QLabel* title;
    QScrollArea* list;
    QVBoxLayout* column;
    QList<HeadsetRowView*> views;
};
