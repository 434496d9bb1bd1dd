/*
 * Turns what is known of each device into a mark, a tone and a few words, and keeps a column of
 * row widgets in step with them. A listing or a click builds a new list of rows, matched by
 * serial, and setRows() puts it in place; a run's reports look up their row by serial and change
 * only its run. The changes reach the screen through render(), which pairs widgets with rows by
 * index and words them with headsetRowWords(). The title comes last, since it depends on whether
 * the finished rows overflow the viewport.
 */
#include "headsetrows.h"

#include "devicelines.h"
#include "flowwords.h"
#include "installer.h"
#include "outsidetext.h"
#include "windowwords.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Shapes that tell a row apart without its colour.
constexpr char16_t stateMark = 0x25CF;    // ● the device as adb lists it
constexpr char16_t runMark = 0x2192;      // → its run under way
constexpr char16_t doneMark = 0x2713;     // ✓
constexpr char16_t failedMark = 0x2717;   // ✗
constexpr char16_t keptMark = 0x2013;     // – cancelled, or no headset
constexpr char16_t departedMark = 0x25CB; // ○ no longer listed

// Quiet leaves the switch for the grey at the end, so a value outside the enum would get a colour
// too.
const char* colourOf(HeadsetRowWords::Tone tone)
{
    switch (tone) {
    case HeadsetRowWords::Good:
        return "#6cc070";
    case HeadsetRowWords::Waiting:
        return "#e2b639";
    case HeadsetRowWords::Trouble:
        return "#ff7043";
    case HeadsetRowWords::Quiet:
        break;
    }
    return "#999999";
}

// The log's scroll bar, so that the list scrolls as the log does.
const char listStyle[] =
    "QScrollArea { border: none; } "
    "QScrollBar:vertical { background-color: #222222; width: 12px; margin: 0px; } "
    "QScrollBar::handle:vertical { background-color: #777777; min-height: 16px; "
    "border-radius: 3px; margin: 2px; } "
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; } "
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }";

} // namespace

// The view knows nothing of departures or runs, so those two stay at their defaults here;
// rowsAfterListing() carries the run over from the row already shown.
HeadsetRow headsetRowOf(const HeadsetView& view)
{
    HeadsetRow row;
    row.serial = view.serial;
    row.model = view.model;
    row.usb = view.usb;
    row.state = view.state;
    row.kind = view.kind;
    row.viewerKnown = view.viewerKnown;
    row.viewer = view.viewer;
    return row;
}

// Three sources compete for the state column: a departure goes before a run, and a run before the
// state adb reports. The shipped manifest matters only for a ready headset whose viewer is known.
HeadsetRowWords headsetRowWords(const HeadsetRow& row, const ApkManifest& shipped)
{
    HeadsetRowWords words;
    // Line breaks and runs of blanks in it would make the row taller or look odd.
    const QString model = withoutInvisibleMarks(row.model).simplified();
    // An absent model has to stay an empty string, because present() tests for that to decide
    // whether the serial stands alone.
    words.model = model.isEmpty() ? QString() : isolated(model);
    words.serial = isolated(shortenedSerial(row.serial));
    words.port = headsetRowPortText(row.usb);

    const RowRun& run = row.run;
    // Stays empty in every phase but Verdict; the departed branch below relies on that to tell a
    // finished run from one cut short.
    QString verdict;
    switch (run.phase) {
    case RowRun::Verdict:
        verdict = headsetRowVerdictText(run.operation, run.outcome, run.word);
        if (run.outcome == FlowOutcome::Done) {
            words.mark = QChar(doneMark);
            words.tone = HeadsetRowWords::Good;
        } else if (run.outcome == FlowOutcome::Cancelled) {
            // A cancelled run is neither success nor failure, so it gets the dash and the grey
            // instead of the cross.
            words.mark = QChar(keptMark);
            words.tone = HeadsetRowWords::Quiet;
        } else {
            words.mark = QChar(failedMark);
            words.tone = HeadsetRowWords::Trouble;
        }
        words.state = verdict;
        break;
    case RowRun::Waiting:
        words.state = run.waitingFor;
        break;
    case RowRun::Sending:
        words.state = headsetRowSendingText(run.percent, run.secondsLeft);
        break;
    case RowRun::Installing:
        words.state = headsetRowInstallingText();
        break;
    case RowRun::Removing:
        words.state = headsetRowRemovingText();
        break;
    case RowRun::None:
        break;
    }
    // The four phases of a run under way share one mark and tone, and only their words differ. A
    // departure below still replaces them.
    if (run.phase != RowRun::None && run.phase != RowRun::Verdict) {
        words.mark = QChar(runMark);
        words.tone = HeadsetRowWords::Waiting;
    }

    if (row.departed) {
        // A verdict that is the departure itself says it already.
        const bool saysIt = run.phase == RowRun::Verdict &&
                            run.word.compare(headsetRowDepartedText().toLower()) == 0;
        // If the failure's word is the departure text in lower case, the verdict stands alone;
        // otherwise the departure text is built around the verdict, or alone when there is none.
        words.state = saysIt ? verdict : headsetRowDepartedText(verdict);
        // A device that left in the middle of a run has no verdict, so the hollow circle replaces
        // the arrow set above. One that left after its verdict keeps the verdict's mark and tone.
        if (verdict.isEmpty()) {
            words.mark = QChar(departedMark);
            words.tone = HeadsetRowWords::Quiet;
        }
        return words;
    }
    // A run or its verdict hides the device's own state until the run is reset, even if adb's word
    // for the device changes meanwhile.
    if (run.phase != RowRun::None) {
        return words;
    }

    words.state = headsetRowStateText(row.state, row.kind);
    switch (classifyDeviceState(row.state)) {
    case DeviceState::Ready:
        // Ready for adb, but not a headset: the row is greyed and says nothing of a viewer.
        if (row.kind == DeviceKind::Other) {
            words.mark = QChar(keptMark);
            words.tone = HeadsetRowWords::Quiet;
            break;
        }
        words.mark = QChar(stateMark);
        words.tone = HeadsetRowWords::Good;
        // Until the viewer has been looked up the row leaves it out, rather than suggest that none
        // is installed.
        if (row.viewerKnown) {
            words.state += QStringLiteral(", ") + headsetRowViewerText(row.viewer, shipped);
        }
        break;
    case DeviceState::Unauthorized:
        words.mark = QChar(stateMark);
        words.tone = HeadsetRowWords::Waiting;
        break;
    default:
        words.mark = QChar(stateMark);
        // These two words name steps of a connection still being made, so they count as waiting;
        // any other word that gets here is shown as trouble.
        words.tone =
            row.state == QLatin1String("authorizing") || row.state == QLatin1String("connecting")
                ? HeadsetRowWords::Waiting
                : HeadsetRowWords::Trouble;
        break;
    }
    return words;
}

// Two passes keep the order steady: first the rows already shown, in their places, then the
// devices not seen before. With A and B shown and B and C listed, the result is A departed, B, C.
// With only A shown and B listed, A is dropped and B stands alone.
QList<HeadsetRow> rowsAfterListing(const QList<HeadsetRow>& shown, const QList<HeadsetRow>& listed)
{
    // Decided from the rows before this listing, so when both of two devices vanish at once, both
    // rows stay and the list remains shown.
    const bool keepDeparted = rowsListShown(shown);
    const auto find = [](const QList<HeadsetRow>& rows, const QString& serial) {
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i].serial == serial) {
                return i;
            }
        }
        return -1;
    };
    QList<HeadsetRow> rows;
    for (const HeadsetRow& before : shown) {
        const int now = find(listed, before.serial);
        if (now < 0) {
            if (keepDeparted) {
                rows.append(before);
                rows.last().departed = true;
            }
            continue;
        }
        HeadsetRow row = listed[now];
        // A device that comes back under the same serial takes up its old row again, with the run
        // or verdict it had.
        row.departed = false;
        row.run = before.run;
        // What was learnt of it stays while the listing does not tell it (yet) again.
        if (row.model.isEmpty()) {
            row.model = before.model;
        }
        if (row.usb.isEmpty()) {
            row.usb = before.usb;
        }
        rows.append(row);
    }
    for (const HeadsetRow& device : listed) {
        // The search is in the rows built so far, not in the shown ones, so a serial listed twice
        // still gets a single row.
        if (find(rows, device.serial) < 0) {
            rows.append(device);
            rows.last().departed = false;
            rows.last().run = RowRun();
        }
    }
    return rows;
}

// Works on its own copy and keeps the order of the rows that remain. Fewer than two may be left,
// and setRows() then announces that the list went.
QList<HeadsetRow> rowsAfterClick(QList<HeadsetRow> rows)
{
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const HeadsetRow& row) { return row.departed; }),
               rows.end());
    return rows;
}

bool rowsListShown(const QList<HeadsetRow>& rows)
{
    return rows.size() >= 2;
}

namespace {

// One line that never asks for more room than its column has: the head is elided, the tail (a
// shortened serial) never; when cut, the whole is in the tooltip.
class ElidedCell : public QLabel
{
public:
    explicit ElidedCell(QWidget* parent) : QLabel(parent)
    {
        // The texts come partly from the device, so nothing in them may be read as markup.
        setTextFormat(Qt::PlainText);
        // With the width ignored, a long text cannot widen its column; the layout alone sets the
        // width, and render() cuts the text to it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setWordWrap(false);
    }

    // Keeps the full texts, since each resize has to elide from the whole again and not from what
    // was last shown. Unchanged texts return early, which spares a new layout at each progress
    // report.
    void setWhole(const QString& wholeHead, const QString& wholeTail = QString())
    {
        if (wholeHead == head && wholeTail == tail) {
            return;
        }
        head = wholeHead;
        tail = wholeTail;
        render();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        render();
    }

private:
    void render()
    {
        const QFontMetrics metrics(font());
        // The tail takes its width first and the head gets the rest: in a cell 200 pixels wide, a
        // tail of 60 leaves 140. A tail wider than the cell would make this negative, hence the
        // qMax below.
        const int room = contentsRect().width() - metrics.horizontalAdvance(tail);
        const QString shown = metrics.elidedText(head, Qt::ElideRight, qMax(0, room));
        setText(shown + tail);
        setToolTip(shown == head ? QString() : head + tail);
    }

    QString head;
    QString tail;
};

} // namespace

// A row's widgets: its mark, the headset's name, the port and the state, in columns that line up
// from row to row whatever their texts.
class HeadsetRowView : public QWidget
{
public:
    explicit HeadsetRowView(QWidget* parent)
        : QWidget(parent), mark(new QLabel(this)), name(new ElidedCell(this)),
          port(new ElidedCell(this)), state(new ElidedCell(this))
    {
        setObjectName(QStringLiteral("headsetRow"));
        name->setObjectName(QStringLiteral("headsetRowName"));
        port->setObjectName(QStringLiteral("headsetRowPort"));
        state->setObjectName(QStringLiteral("headsetRowState"));
        mark->setObjectName(QStringLiteral("headsetRowMark"));
        mark->setTextFormat(Qt::PlainText);
        mark->setAlignment(Qt::AlignCenter);
        const QFontMetrics metrics(font());
        int markWidth = 0;
        // The column is as wide as the widest of the six marks, so a row's texts do not shift when
        // its mark changes. A new mark has to be added to this list as well.
        for (const char16_t shape :
             {stateMark, runMark, doneMark, failedMark, keptMark, departedMark}) {
            markWidth = qMax(markWidth, metrics.horizontalAdvance(QChar(shape)));
        }
        mark->setFixedWidth(markWidth + 2);
        auto* columns = new QHBoxLayout(this);
        columns->setContentsMargins(0, 0, 0, 0);
        columns->setSpacing(8);
        columns->addWidget(mark);
        // The cells ignore their own widths, so the stretch factors alone share out what the mark
        // and the gaps leave: of 500 pixels the name gets 180, the port 80 and the state 240.
        columns->addWidget(name, 9);
        columns->addWidget(port, 4);
        columns->addWidget(state, 12);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    void present(const HeadsetRowWords& words, bool departed)
    {
        mark->setText(words.mark);
        const QString ink = QStringLiteral("color: %1;");
        mark->setStyleSheet(ink.arg(QLatin1String(colourOf(words.tone))));
        // Only the mark carries the tone's colour. The texts stay light grey, or turn to the quiet
        // grey once the device has departed, whatever its verdict.
        const QString text =
            ink.arg(QLatin1String(departed ? colourOf(HeadsetRowWords::Quiet) : "#cccccc"));
        for (QLabel* cell : {static_cast<QLabel*>(name), static_cast<QLabel*>(port),
                             static_cast<QLabel*>(state)}) {
            // Setting a style sheet restyles the label, so it is done only when the colour really
            // changes, not at each progress report.
            if (cell->styleSheet() != text) {
                cell->setStyleSheet(text);
            }
        }
        if (words.model.isEmpty()) {
            name->setWhole(words.serial);
        } else {
            // The blank belongs to the tail, so it still parts the two when the model is cut.
            name->setWhole(words.model, QLatin1Char(' ') + words.serial);
        }
        port->setWhole(words.port);
        state->setWhole(words.state);
    }

private:
    QLabel* mark;
    ElidedCell* name;
    ElidedCell* port;
    ElidedCell* state;
};

HeadsetRows::HeadsetRows(QWidget* parent)
    : QWidget(parent), title(new QLabel(this)), list(new QScrollArea(this))
{
    setObjectName(QStringLiteral("headsetRows"));
    title->setObjectName(QStringLiteral("headsetRowsTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("color: #cccccc;"));
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    list->setObjectName(QStringLiteral("headsetRowsList"));
    list->setStyleSheet(QLatin1String(listStyle));
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setWidgetResizable(true);
    // A keyboard stop only while it scrolls (renderTitle()); its arrows and pages scroll it.
    list->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(list);
    content->setObjectName(QStringLiteral("headsetRowsContent"));
    column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // Takes up the spare height below the rows. It has to stay the last item, and render() inserts
    // new rows in front of it.
    column->addStretch();
    list->setWidget(content);
    // The viewport's height decides whether the rows fit, and it can change without any row
    // changing.
    list->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(title);
    layout->addWidget(list, 1);
    // The title and two rows at the least; the rest of the room it is given shows more rows.
    const int line = QFontMetrics(font()).height();
    setMinimumHeight(title->sizeHint().height() + layout->spacing() + 2 * line + column->spacing());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    render();
}

// The row views are children of the list's content widget and are deleted with it; the views list
// only points to them.
HeadsetRows::~HeadsetRows() = default;

// Only watches: the event goes on to the viewport, which still needs it for its own layout.
bool HeadsetRows::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list->viewport() && event->type() == QEvent::Resize) {
        renderTitle();
    }
    return QWidget::eventFilter(watched, event);
}

// Asks for the height the rows need, not the height the content has, because the scroll area
// stretches the content to fill the viewport. Rows that fit exactly do not scroll.
bool HeadsetRows::scrolls() const
{
    return list->widget()->minimumSizeHint().height() > list->viewport()->height();
}

QWidget* HeadsetRows::scrollingList() const
{
    return list;
}

// The pointer leads into shownRows and holds only until setRows() replaces that list, so it must
// not be kept. Null means the serial has no row, which callers take as nothing to do.
HeadsetRow* HeadsetRows::rowOf(const QString& serial)
{
    for (HeadsetRow& row : shownRows) {
        if (row.serial == serial) {
            return &row;
        }
    }
    return nullptr;
}

void HeadsetRows::showListing(const QList<HeadsetRow>& listed)
{
    setRows(rowsAfterListing(shownRows, listed));
}

void HeadsetRows::beginClick()
{
    setRows(rowsAfterClick(shownRows));
}

// The one place where rows come and go. The signal goes out after render(), so a receiver finds
// the widgets already up to date, and only when the count crosses two: going from one row to two
// emits it, from two to three does not.
void HeadsetRows::setRows(const QList<HeadsetRow>& rows)
{
    const bool wasShown = isListShown();
    shownRows = rows;
    for (auto it = estimates.begin(); it != estimates.end();) {
        // Drops the samples of devices that no longer have a row. A departed row still counts as
        // one and keeps its samples.
        it = rowOf(it.key()) ? std::next(it) : estimates.erase(it);
    }
    render();
    if (wasShown != isListShown()) {
        emit listShownChanged(isListShown());
    }
}

void HeadsetRows::setShippedPackage(const ApkManifest& manifest)
{
    shipped = manifest;
    render();
}

void HeadsetRows::setNote(const QString& text)
{
    note = text;
    // renderTitle() changes only the title's text, so the tooltip outlasts later listings.
    title->setToolTip(note);
}

void HeadsetRows::showWaiting(const QString& serial, const QString& what)
{
    if (HeadsetRow* row = rowOf(serial)) {
        // Starting from a fresh RowRun clears the last run's verdict, percentage and time left,
        // which would otherwise show through.
        row->run = RowRun();
        row->run.phase = RowRun::Waiting;
        row->run.waitingFor = what;
        render();
    }
}

void HeadsetRows::showTransferStarted(PackageOperation operation, const QString& serial)
{
    if (HeadsetRow* row = rowOf(serial)) {
        row->run = RowRun();
        row->run.operation = operation;
        row->run.phase =
            operation == PackageOperation::Install ? RowRun::Sending : RowRun::Removing;
        // Samples of an earlier transfer would distort the new one's speed; showProgress() makes a
        // new estimate at its first report.
        estimates.remove(serial);
        render();
    }
}

void HeadsetRows::showProgress(const QString& serial, qint64 sent, qint64 total, qint64 elapsedMs)
{
    HeadsetRow* row = rowOf(serial);
    if (!row) {
        return;
    }
    auto estimate = estimates.find(serial);
    // An estimate is tied to one package size, so a different total starts it afresh.
    if (estimate == estimates.end() || estimate->totalBytes() != total) {
        estimate = estimates.insert(serial, TransferEstimate(total));
    }
    // Has to be read before the percentage is updated below: it tells whether an earlier report
    // had already measured this transfer.
    const bool measuredBefore = row->run.percent >= 0;
    if (sent >= 0) {
        estimate->sample(elapsedMs, sent);
    }
    row->run.operation = PackageOperation::Install;
    // adb holds the package open until the headset answers; a closed one was read to the end.
    const bool allSent = (measuredBefore || sent >= 0) && (sent < 0 || sent >= total);
    // For a package of 100 bytes, a report of 40 means sending and one of 100 means installing. A
    // report of -1 means installing if a percentage was known before, and otherwise that the
    // reading has not begun.
    if (allSent) {
        row->run.phase = RowRun::Installing;
    } else if (sent >= 0) {
        row->run.phase = RowRun::Sending;
        row->run.percent = estimate->percent();
        row->run.secondsLeft = estimate->secondsLeft();
    } else {
        // Nothing measured yet: the percentage stays at -1, and the row says it is sending without
        // a share.
        row->run.phase = RowRun::Sending;
    }
    render();
}

void HeadsetRows::showTransferFinished(const QString& serial)
{
    // The row keeps its last words until a verdict or another report replaces them, so there is
    // nothing to draw.
    estimates.remove(serial);
}

void HeadsetRows::showVerdict(PackageOperation operation, const QString& serial,
                              FlowOutcome outcome, const QString& word)
{
    // A departed row takes a verdict too, and headsetRowWords() then tells both.
    if (HeadsetRow* row = rowOf(serial)) {
        row->run = RowRun();
        row->run.phase = RowRun::Verdict;
        row->run.operation = operation;
        row->run.outcome = outcome;
        row->run.word = word;
        estimates.remove(serial);
        render();
    }
}

// Widgets are not tied to a device: the widget at index i shows whatever row is at i now, so rows
// can move or go without widgets being matched by serial.
void HeadsetRows::render()
{
    while (views.size() < shownRows.size()) {
        auto* view = new HeadsetRowView(list->widget());
        // Before the stretch that keeps the rows at the top.
        column->insertWidget(views.size(), view);
        // Now, not once the event loop gets to it: the title counts it at once.
        view->show();
        views.append(view);
    }
    while (views.size() > shownRows.size()) {
        // Deleting a view also takes it out of the layout and out of its parent.
        delete views.takeLast();
    }
    for (int i = 0; i < shownRows.size(); ++i) {
        views[i]->present(headsetRowWords(shownRows[i], shipped), shownRows[i].departed);
    }
    renderTitle();
}

// Needs the views to be in place already, because scrolls() measures them.
void HeadsetRows::renderTitle()
{
    int departed = 0;
    for (const HeadsetRow& row : shownRows) {
        departed += row.departed ? 1 : 0;
    }
    const bool scrolling = scrolls();
    list->setFocusPolicy(scrolling ? Qt::TabFocus : Qt::NoFocus);
    const QString text = headsetRowsTitle(int(shownRows.size()), departed, scrolling);
    const QFontMetrics metrics(title->font());
    // Before the first layout the title may have no width to speak of; the resize of the viewport
    // brings it back here.
    title->setText(
        metrics.elidedText(text, Qt::ElideRight, qMax(0, title->contentsRect().width())));
}
