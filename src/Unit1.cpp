// SPDX-License-Identifier: MIT
#include "Unit1.h"

#include "ui_Unit1.h"

#include "core/blog_list.h"
#include "core/errors.h"
#include "core/ping_document.h"
#include "core/ping_targets.h"
#include "core/prepare_URL_unit.h"
#include "core/results_log.h"
#include "core/run_progress.h"
#include "core/send_xml.h"
#include "core/text_file.h"
#include "core/window_timer.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStatusBar>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <climits>

namespace {

const QString kResultsFileName = QStringLiteral("results.csv");

QStringList ToStringList(const std::vector<std::string>& entries) {
    QStringList list;
    for (const auto& entry : entries)
        list.append(QString::fromStdString(entry));
    return list;
}

// The interval typed into an edit field, in milliseconds.
int IntervalFrom(const QLineEdit* edit) {
    const QString text = edit->text();
    bool ok = false;
    // An empty field or one with letters leaves ok false, and so does a number too long for 64
    // bits. Parsing into 64 bits lets 2147483648 come through as a number, so that it gets the
    // range message below and not the one for bad integers.
    const qlonglong value = text.toLongLong(&ok);
    if (!ok)
        throw InputError("'" + text.toStdString() + "' is not a valid integer value");
    // Zero and negative values are refused here, so the cast below cannot lose anything: what is
    // left fits an int.
    if (value < 1 || value > INT_MAX)
        throw InputError("'" + text.toStdString() +
                         "' is not a valid interval: use 1 to 2147483647 milliseconds");
    return static_cast<int>(value);
}

// Screen readers and UI automation read a button, a label or a group box by its text, which Qt
// follows as the text changes; an edit field has no text of its own to go by, so it takes its
// label's.
void NameFieldsAfterTheirLabels(QWidget* root) {
    for (auto* label : root->findChildren<QLabel*>()) {
        // A label without a buddy has no field to name, and an accessible name set already, for
        // instance in the form, is kept.
        if (label->buddy() && label->buddy()->accessibleName().isEmpty())
            label->buddy()->setAccessibleName(label->text().trimmed());
    }
}

QString HostOf(const QString& entry) {
    QString host = entry;
    host.remove(QStringLiteral("http://"));
    return host.section(u'/', 0, 0);
}

// "Accepted by HOST: Thanks for the ping." or "Refused by HOST: HTTP 404".
QString VerdictMessage(const QString& host, const PingVerdict& verdict) {
    const QString reason = QString::fromStdString(verdict.reason);
    // The colon is added only with a reason, so an answer without one ends at the host name.
    return (verdict.accepted ? QStringLiteral("Accepted by ") : QStringLiteral("Refused by ")) +
           host + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
}

} // namespace

QString ApplicationTitle() {
    return QStringLiteral("Quillcast Version : 6.15");
}

// The adapters are taken by value and moved in, so the window keeps its own set and can fill the
// gaps in it without touching the caller's.
TForm1::TForm1(TForm1Adapters adapters, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()), adapters_(std::move(adapters)) {
    ui->setupUi(this);
    // These members are shortcuts to widgets that the form created in setupUi, so they can only be
    // set after that call.
    sButton14 = ui->sButton14;
    sButton15 = ui->sButton15;
    sButton16 = ui->sButton16;
    sButton5 = ui->sButton5;
    sEdit1 = ui->sEdit1;
    sEdit2 = ui->sEdit2;
    sButton4 = ui->sButton4;
    sButton2 = ui->sButton2;
    sListBox1 = ui->sListBox1;
    sMemo1 = ui->sMemo1;
    sRadioGroup2 = ui->sRadioGroup2;
    sButton9 = ui->sButton9;
    sEdit3 = ui->sEdit3;
    sButton13 = ui->sButton13;
    sEdit6 = ui->sEdit6;
    sListBox2 = ui->sListBox2;
    sRadioGroup1 = ui->sRadioGroup1;
    sRichEdit1 = ui->sRichEdit1;
    sLabel14 = ui->sLabel14;
    sEdit4 = ui->sEdit4;
    sEdit5 = ui->sEdit5;
    Memo1 = ui->Memo1;
    sPageControl1 = ui->sPageControl1;
    // Kept before a run adds its marker; setCaptionMarker builds each caption from this text, so
    // markers replace one another and do not pile up.
    baseCaption_ = windowTitle();

    // Timer3 paces the XML-RPC pings and Timer1 the web-form pings. The intervals given here hold
    // until a tick reads the edit fields, and updateProgress falls back on them when a field
    // cannot be read.
    Timer3 = new WindowTimer(2000, this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer1 = new WindowTimer(1000, this);
    Timer1->setObjectName(QStringLiteral("Timer1"));

    statusText_ = new QLabel(this);
    statusText_->setObjectName(QStringLiteral("progressText"));
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setMaximumWidth(240);
    statusBar()->addPermanentWidget(statusText_);
    statusBar()->addPermanentWidget(progressBar_);
    statusText_->hide();
    progressBar_->hide();

    // What a caller leaves out does nothing; the program hands in every adapter.
    if (!adapters_.transport) {
        // Throwing makes a missing transport look like an unreachable endpoint: a run logs each
        // such ping as refused and goes on.
        adapters_.transport = [](const HttpRequest& request) -> HttpResult {
            throw TransportError("Could not reach " + request.url + ": there is no HTTP client");
        };
    }
    if (!adapters_.reportError)
        adapters_.reportError = [](const QString&) {};
    if (!adapters_.chooseImportFile)
        adapters_.chooseImportFile = [] { return QString(); };
    // Adding the widget to the layout gives it a parent inside the window, so Qt deletes it
    // together with the window.
    if (adapters_.browserWidget)
        ui->WebBrowser1->layout()->addWidget(adapters_.browserWidget);

    // The lists are filled before bindControls connects any handler, so this first filling sets
    // off none of them.
    setEndpoints(DefaultEndpoints());
    setServices(DefaultServices());
    bindControls();
    NameFieldsAfterTheirLabels(this);
}

TForm1::~TForm1() {
    // An import still reading stops at its next check, so that closing the window ends the
    // program at once; its result is dropped.
    if (importCancelled_)
        *importCancelled_ = true;
}

void TForm1::setEndpoints(const std::vector<std::string>& entries) {
    sRadioGroup2->setItems(ToStringList(entries));
}

void TForm1::setServices(const std::vector<std::string>& entries) {
    sRadioGroup1->setItems(ToStringList(entries));
}

// The address is stored for sLabel14Click, which opens this stored value and not the text of the
// activated link.
void TForm1::setHelpPageUrl(const QUrl& url) {
    helpPageUrl_ = url;
    const QString address = url.toString();
    // The label's text is markup, so the plain address is set as the name that screen readers are
    // given.
    sLabel14->setAccessibleName(address);
    // The address goes into rich text twice, once inside a quoted attribute, so it is escaped both
    // times; a quote or an ampersand in it would otherwise change the markup.
    sLabel14->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                          .arg(address.toHtmlEscaped(), address.toHtmlEscaped()));
}

// Handlers report failure by throwing, and Qt's event loop is no place for an exception to pass
// through, so it ends here as a message. Whatever the handler did before it threw stays done.
void TForm1::guard(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        adapters_.reportError(QString::fromStdString(WithFullStop(error.what())));
    }
}

void TForm1::bindControls() {
    // Ties a button to a member function through guard, so that a click handler may throw freely.
    // A new button should be connected this way too.
    const auto click = [this](QPushButton* button, void (TForm1::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { guard([this, handler] { (this->*handler)(); }); });
    };
    click(sButton14, &TForm1::sButton14Click);
    click(sButton15, &TForm1::sButton15Click);
    click(sButton16, &TForm1::sButton16Click);
    click(sButton5, &TForm1::sButton5Click);
    click(sButton4, &TForm1::sButton4Click);
    click(sButton2, &TForm1::sButton2Click);
    click(ui->sButton11, &TForm1::sButton11Click);
    click(sButton9, &TForm1::sButton9Click);
    click(sButton13, &TForm1::sButton13Click);
    click(ui->sButton10, &TForm1::sButton10Click);
    click(ui->sButton6, &TForm1::sButton6Click);
    click(ui->sButton12, &TForm1::sButton12Click);
    click(ui->sButton17, &TForm1::sButton17Click);
    click(ui->sButton7, &TForm1::sButton7Click);
    click(ui->sButton8, &TForm1::sButton8Click);
    connect(sListBox1, &QListView::clicked, this, [this] { guard([this] { sListBox1Click(); }); });
    connect(sEdit1, &QLineEdit::textChanged, this, [this] { guard([this] { sEdit1Change(); }); });
    connect(sEdit3, &QLineEdit::textChanged, this, [this] { guard([this] { sEdit3Change(); }); });
    // A line break pasted with an address, or spaces typed around it, go once the edit is done.
    for (QLineEdit* edit : {sEdit1, sEdit3}) {
        connect(edit, &QLineEdit::editingFinished, this, [edit] {
            const QString cleaned =
                QString::fromStdString(CleanAddress(edit->text().toStdString()));
            // Setting the text only when it differs avoids a needless change signal; when it does
            // differ, textChanged carries the cleaned text over to the twin field.
            if (cleaned != edit->text())
                edit->setText(cleaned);
        });
    }
    connect(sLabel14, &QLabel::linkActivated, this, [this] { guard([this] { sLabel14Click(); }); });
    connect(Timer3, &WindowTimer::timeout, this, [this] { guard([this] { Timer3Timer(); }); });
    connect(Timer1, &WindowTimer::timeout, this, [this] { guard([this] { Timer1Timer(); }); });
    // This one is connected without guard, because the worker has already turned its errors into
    // text.
    connect(&importWatcher_, &QFutureWatcherBase::finished, this, &TForm1::importFinished);
}

// ---- Window handlers -------------------------------------------------------------------------

void TForm1::sButton5Click() {
    // One import at a time: importCancelled_ and importWatcher_ each hold a single job.
    if (importing())
        return;
    const QString path = adapters_.chooseImportFile();
    // An empty path means that no file was chosen, which is also what the default adapter returns.
    if (path.isEmpty())
        return;
    // A long list takes seconds to read and sort, so that happens beside the window, which
    // stays responsive; a file that cannot be read leaves both lists as they were.
    importing_ = true;
    sButton5->setEnabled(false);
    setCursor(Qt::BusyCursor);
    // The flag is shared between window and worker. Each import gets a new one, and the worker's
    // own reference keeps it alive even when the window is destroyed first.
    importCancelled_ = std::make_shared<std::atomic_bool>(false);
    importWatcher_.setFuture(
        QtConcurrent::run([file = path.toStdString(), cancelled = importCancelled_] {
            ImportResult result;
            try {
                BlogList list = LoadBlogList(file, cancelled.get());
                SortBlogList(list.entries, cancelled.get());
                result.notice = QString::fromStdString(SkippedLinesMessage(list));
                result.entries = std::move(list.entries);
            } catch (const std::exception& error) {
                // A failure can come after part of the work is done, so the entries are dropped
                // and only the message travels back; importFinished shows it on the window's
                // thread.
                result.entries.clear();
                result.error = QString::fromStdString(WithFullStop(error.what()));
            }
            return result;
        }));
}

void TForm1::importFinished() {
    // The busy state is undone before the result is looked at, so a failed import also gives back
    // the button and the cursor.
    importing_ = false;
    unsetCursor();
    sButton5->setEnabled(true);
    ImportResult result = importWatcher_.result();
    if (!result.error.isEmpty()) {
        adapters_.reportError(result.error);
        return;
    }
    // The first list gets a copy and the second takes the entries over by move, so these two lines
    // must stay in this order.
    sListBox2->setSortedEntries(result.entries);
    sListBox1->setSortedEntries(std::move(result.entries));
    if (!result.notice.isEmpty())
        statusBar()->showMessage(result.notice);
}

void TForm1::sListBox1Click() {
    const QModelIndex index = sListBox1->currentIndex();
    // Setting sEdit1 also fills sEdit3 through sEdit1Change.
    if (index.isValid())
        sEdit1->setText(sListBox1->entry(index.row()));
}

void TForm1::sEdit1Change() {
    // The two fields mirror each other, and this comparison ends the echo: a change in sEdit1 sets
    // sEdit3, whose handler then finds both equal and stops.
    if (sEdit3->text() != sEdit1->text())
        sEdit3->setText(sEdit1->text());
}

void TForm1::sEdit3Change() {
    if (sEdit1->text() != sEdit3->text())
        sEdit1->setText(sEdit3->text());
}

void TForm1::sLabel14Click() {
    // There is no default for this adapter, so without one the link does nothing.
    if (adapters_.openUrl)
        adapters_.openUrl(helpPageUrl_);
}

void TForm1::sButton17Click() {
    sLabel14Click();
}

// ---- Ping requests ---------------------------------------------------------------------------

QString TForm1::blogAddress() const {
    // The text is cleaned again here because editingFinished comes only after editing by the user,
    // not after setText, which is how a run and a click in the list fill the field.
    return QString::fromStdString(CleanAddress(sEdit1->text().toStdString()));
}

void TForm1::sButton7Click() {
    const std::string address = blogAddress().toStdString();
    // The check stands before both setText calls, so an address it refuses by throwing leaves the
    // two derived fields as they were.
    CheckAddress(address);
    sEdit4->setText(QString::fromStdString(PrepareUrl(address).host));
    sEdit5->setText(QString::fromStdString(CompleteScheme(address)));
}

void TForm1::sButton8Click() {
    // Fills sEdit4 and sEdit5 anew from the blog address first, so text typed into those two by
    // hand is not used.
    sButton7Click();
    const auto lines =
        PingDocumentLines(sEdit4->text().toStdString(), sEdit5->text().toStdString());
    Memo1->clear();
    for (const auto& line : lines)
        Memo1->appendPlainText(QString::fromStdString(line));
    // The file receives the same lines that Memo1 shows. PostXmlFile is later given this file
    // name, so the document has to be written before a ping is sent.
    SaveLinesToFile(kRequestFileName, lines);
}

void TForm1::sButton10Click() {
    sButton7Click();
    // The choice in sRadioGroup1 decides which service the request is made for, so it must be set
    // before this is called.
    PrepareWebFormRequest(sRadioGroup1->itemIndex(), sEdit4->text().toStdString(),
                          sEdit5->text().toStdString(), WebForm);
}

void TForm1::SendWebFormPing(NavigationDone done) {
    PrepareWebFormPing();
    // Throws before navigating, so done is not called on this path; Timer1Timer settles the ping
    // in its catch block instead.
    if (!adapters_.navigator)
        throw QuillcastError("There is no browser view to send the web-form ping");
    NavigationRequest request;
    // The target is read from the current choice in sRadioGroup1, which is why Timer1Timer moves
    // that choice before it calls this method.
    request.target = sRadioGroup1->currentItem().toStdString() + WebForm.WebFormPath;
    request.body = WebForm.WebFormBody;
    request.headers = RequestHeaders();
    adapters_.navigator->navigate(request, std::move(done));
}

void TForm1::sButton15Click() {
    // The request is built anew for every manual ping, so the file matches the present address. An
    // error here or in the post goes to guard; neither the results log nor the run's counts are
    // touched.
    BuildPingDocument();
    const QString entry = sRadioGroup2->currentItem();
    PingUrl = QStringLiteral("http://") + entry;
    const XmlRpcAnswer answer =
        PostXmlFile(kRequestFileName, PingUrl.toStdString(), adapters_.transport);
    sMemo1->setPlainText(QString::fromStdString(answer.text));
    statusBar()->showMessage(
        VerdictMessage(HostOf(entry), JudgeXmlRpcAnswer(answer.status, answer.text)));
}

void TForm1::sButton9Click() {
    // The browser view shows one page at a time: a manual ping now would replace the run's
    // page and cost that ping its verdict.
    if (!pendingPings_.empty()) {
        statusBar()->showMessage(
            QStringLiteral("Manual PING was not sent: the run's ping to %1 is still loading; "
                           "try again when its page has answered.")
                .arg(HostOf(pendingPings_.back().target)));
        return;
    }
    const QString host = HostOf(sRadioGroup1->currentItem());
    // The page may answer after the window has closed; the QPointer is null by then and the
    // verdict is dropped. A manual ping gets no entry in pendingPings_ and shows only in the
    // status bar.
    QPointer<TForm1> self(this);
    SendWebFormPing([self, host](const PingVerdict& verdict) {
        if (self)
            self->statusBar()->showMessage(VerdictMessage(host, verdict));
    });
}

// ---- Results log -----------------------------------------------------------------------------

void TForm1::AppendResult(const QString& address, const PingVerdict& verdict,
                          const QString& target) {
    const std::string line =
        ResultLine(address.toStdString(), verdict, target.toStdString(), CurrentTimeText());
    sRichEdit1->appendPlainText(QString::fromStdString(line));
}

void TForm1::sButton12Click() {
    std::vector<std::string> lines;
    const QString text = sRichEdit1->toPlainText();
    // Splitting an empty text gives one empty string, so without this check an empty log would be
    // saved as one blank line and not as no lines.
    if (!text.isEmpty()) {
        for (const auto& line : text.split(u'\n'))
            lines.push_back(line.toStdString());
    }
    SaveLinesToFile(kResultsFileName.toStdString(), lines);
}

// ---- Run control -----------------------------------------------------------------------------

QString TForm1::endpointAt(quint32 index) const {
    // value() gives an empty string for an index past the end, where operator[] would fail.
    return sRadioGroup2->items().value(index);
}
QString TForm1::serviceAt(quint32 index) const {
    return sRadioGroup1->items().value(index);
}

void TForm1::setRunningState(bool running) {
    // sButton16 is left out, so a run over one address can be started while another is going;
    // sButton16Click therefore settles the old run first.
    sButton14->setEnabled(!running);
    sButton15->setEnabled(!running);
    sButton2->setEnabled(running);
    sButton4->setEnabled(running);
}

void TForm1::setCaptionMarker(const QString& marker) {
    setWindowTitle(marker.isEmpty() ? baseCaption_ : baseCaption_ + u' ' + marker);
}

void TForm1::resetPauseButtons() {
    sButton4->setText(QStringLiteral("Pause"));
    sButton13->setText(QStringLiteral("Pause"));
}

void TForm1::sButton14Click() {
    // Comes before the log is cleared and the counts are zeroed, because settling writes lines and
    // adds refusals that belong to the previous run.
    settlePendingAsStopped();
    resetPauseButtons();
    ServerIndex = 0;
    BlogIndex = 0;
    sRichEdit1->clear();
    runActive_ = true;
    // The count is taken once, for the progress display; the run itself is bounded by the list's
    // current count in sButton11Click.
    runBlogCount_ = sListBox1->count();
    accepted_ = refused_ = 0;
    setRunningState(true);
    sButton11Click();
}

void TForm1::sButton16Click() {
    // A run over the current blog address alone: with BlogIndex at the end of the list, the
    // step after its web-form phase finds no blog left and finishes. A run in progress ends
    // here, so its pending page cannot land in this one.
    settlePendingAsStopped();
    resetPauseButtons();
    ServerIndex = 0;
    BlogIndex = static_cast<quint32>(sListBox1->count());
    runActive_ = true;
    runBlogCount_ = 1;
    accepted_ = refused_ = 0;
    setRunningState(true);
    beginBlog();
}

void TForm1::sButton11Click() {
    // Also the step between blogs: Timer1Timer raises BlogIndex and calls this. With two blogs,
    // indexes 0 and 1 begin a blog and index 2 ends the run. An empty list ends it at once.
    if (BlogIndex < static_cast<quint32>(sListBox1->count())) {
        sListBox1->selectRow(static_cast<int>(BlogIndex));
        sEdit1->setText(sListBox1->entry(static_cast<int>(BlogIndex)));
        beginBlog();
    } else if (!pendingPings_.empty()) {
        // Every ping is sent; the run finishes when the last page has answered.
        phase_ = RunPhase::Finishing;
    } else {
        finishRun(QStringLiteral("( Finish Ping )"));
    }
}

void TForm1::beginBlog() {
    // A request that cannot be written (an address that cannot be sent, a full disk) is not
    // sent: each of the blog's XML-RPC pings is logged as failed with the reason, and the run
    // goes on.
    requestError_.clear();
    try {
        BuildPingDocument();
    } catch (const QuillcastError& error) {
        requestError_ = error.what();
    }
    // Only one of the two timers runs in a phase. The blog starts with XML-RPC pings, so Timer1
    // goes off and Timer3 on.
    sRadioGroup2->setItemIndex(0);
    Timer1->setEnabled(false);
    Timer3->setEnabled(true);
    phase_ = RunPhase::Xml;
    setCaptionMarker(QStringLiteral("( Pinging )"));
    updateProgress();
}

void TForm1::finishRun(const QString& marker) {
    phase_ = RunPhase::Idle;
    setCaptionMarker(marker);
    setRunningState(false);
    // Must be cleared before updateProgress, which hides the progress display only when no run is
    // active. The timers are not stopped here; a late tick sees the idle phase and returns.
    runActive_ = false;
    updateProgress();
}

void TForm1::Timer3Timer() {
    // A tick left over from a phase that has ended, or paused, sends nothing.
    if (phase_ != RunPhase::Xml || sButton4->text() != QLatin1String("Pause"))
        return;
    // Remembered before events are pumped, because a Stop handled meanwhile sets ServerIndex to 0
    // and the ping due in this tick would be lost.
    const quint32 dueIndex = ServerIndex;
    QCoreApplication::processEvents();
    sMemo1->clear();
    WaitPumping(20);
    // Throws on a bad interval before anything is sent. ServerIndex has not moved, so the same
    // endpoint is still due at the next tick.
    Timer3->setInterval(IntervalFrom(sEdit2));
    // A Stop or Pause handled during the wait lets this tick send the ping it was due to send,
    // but takes no step after it. A stopped run keeps the positions that Stop left.
    const bool stopped = phase_ != RunPhase::Xml;
    const bool onCourse = !stopped && sButton4->text() == QLatin1String("Pause");
    const quint32 index = stopped ? dueIndex : ServerIndex;
    // With three endpoints, the ticks at index 0, 1 and 2 send and the fourth tick gets here to
    // start the web-form phase. When paused it returns without switching, and the first tick after
    // resuming makes the switch.
    if (index >= static_cast<quint32>(sRadioGroup2->count())) {
        if (!onCourse)
            return;
        Timer3->setEnabled(false);
        sPageControl1->setCurrentWidget(ui->sTabSheet3);
        sButton6Click();
        return;
    }
    const QString entry = endpointAt(index);
    if (!stopped)
        sRadioGroup2->setItemIndex(static_cast<int>(index));
    PingUrl = QStringLiteral("http://") + entry;
    PingVerdict verdict;
    try {
        // The failure that beginBlog kept is thrown again for each endpoint, so it is logged like
        // a failed post and an outdated request file is not sent.
        if (!requestError_.empty())
            throw QuillcastError(requestError_);
        const XmlRpcAnswer answer =
            PostXmlFile(kRequestFileName, PingUrl.toStdString(), adapters_.transport);
        sMemo1->setPlainText(QString::fromStdString(answer.text));
        verdict = JudgeXmlRpcAnswer(answer.status, answer.text);
    } catch (const QuillcastError& error) {
        // A dead endpoint is recorded and passed over; the run goes on.
        verdict = {false, error.what()};
        sMemo1->setPlainText(QString::fromStdString(error.what()));
    }
    AppendResult(blogAddress(), verdict, entry);
    // Raised after the attempt whether it was accepted or refused, so a dead endpoint is tried
    // once per blog. countVerdict follows, so that the progress display sees the new index.
    if (!stopped)
        ++ServerIndex;
    countVerdict(verdict);
}

void TForm1::sButton6Click() {
    // Starts the services from the first one for each blog; beginBlog leaves this index alone.
    SiteIndex = 0;
    Timer1->setEnabled(true);
    phase_ = RunPhase::WebForm;
    updateProgress();
}

void TForm1::Timer1Timer() {
    const auto inWebFormPhase = [this] {
        return phase_ == RunPhase::WebForm && sButton13->text() == QLatin1String("Pause");
    };
    if (!inWebFormPhase())
        return;
    QCoreApplication::processEvents();
    // Stopped or paused during the event pass: this tick has not begun its ping yet.
    if (!inWebFormPhase())
        return;
    const auto services = static_cast<quint32>(sRadioGroup1->count());
    if (SiteIndex < services) {
        Timer1->setInterval(IntervalFrom(sEdit6));
        sRadioGroup1->setItemIndex(static_cast<int>(SiteIndex));
        // The line is written when the page's outcome is known.
        const quint64 id = ++lastPingId_;
        // The entry has to exist before the ping is sent, since the verdict may come back at once
        // and settleRunPing looks it up by id. The address is stored too, because the fields may
        // show the next blog by the time the page answers.
        pendingPings_.push_back({id, blogAddress(), serviceAt(SiteIndex)});
        QPointer<TForm1> self(this);
        try {
            SendWebFormPing([self, id](const PingVerdict& verdict) {
                if (self)
                    self->settleRunPing(id, verdict);
            });
        } catch (const QuillcastError& error) {
            settleRunPing(id, {false, error.what()});
        }
        ++SiteIndex;
        updateProgress();
    }
    // Checked after the increment, so the tick that sends the last ping also moves on: with two
    // services, the second tick ends the phase. With no services the first tick does.
    if (SiteIndex >= services) {
        ++BlogIndex;
        ServerIndex = 0;
        sButton11Click();
        // Needed when no blog is left, as beginBlog, which also stops this timer, is not called
        // then.
        Timer1->setEnabled(false);
        sPageControl1->setCurrentWidget(ui->sTabSheet2);
    }
}

void TForm1::settleRunPing(quint64 id, const PingVerdict& verdict) {
    const auto ping = std::find_if(pendingPings_.begin(), pendingPings_.end(),
                                   [id](const PendingPing& p) { return p.id == id; });
    if (ping == pendingPings_.end())
        return; // settled already, by Stop or by a new run
    // Copied because erase invalidates the iterator, and the address and target are still needed
    // for the log line.
    const PendingPing settled = *ping;
    pendingPings_.erase(ping);
    AppendResult(settled.address, verdict, settled.target);
    countVerdict(verdict);
    // Only the last answer in the finishing phase ends the run. A list that is empty for a moment
    // in an earlier phase does not, since more pings are to come.
    if (phase_ == RunPhase::Finishing && pendingPings_.empty())
        finishRun(QStringLiteral("( Finish Ping )"));
}

void TForm1::settlePendingAsStopped() {
    // The list is emptied before any line is logged, so a page that answers later finds no entry
    // for its id and is not counted twice.
    const std::vector<PendingPing> pending = std::move(pendingPings_);
    pendingPings_.clear();
    for (const auto& ping : pending) {
        const PingVerdict stopped{false, "stopped"};
        AppendResult(ping.address, stopped, ping.target);
        countVerdict(stopped);
    }
}

void TForm1::sButton4Click() {
    // Pauses and resumes the XML phase only; pressed in another state it changes nothing.
    if (phase_ != RunPhase::Xml)
        return;
    // The button's text is itself the pause state: Timer3Timer compares it with "Pause" as well,
    // so a new wording has to be changed in all these places together.
    if (sButton4->text() == QLatin1String("Pause")) {
        sButton4->setText(QStringLiteral("Contine"));
        setCaptionMarker(QStringLiteral("( Ping in Pause )"));
        Timer3->setEnabled(false);
        setRunningState(true);
    } else {
        sButton4->setText(QStringLiteral("Pause"));
        Timer3->setEnabled(true);
        setCaptionMarker(QString());
    }
}

void TForm1::sButton13Click() {
    // Pauses and resumes the web-form phase only; pressed in another state it changes nothing.
    if (phase_ != RunPhase::WebForm)
        return;
    if (sButton13->text() == QLatin1String("Pause")) {
        sButton13->setText(QStringLiteral("Contine"));
        setCaptionMarker(QStringLiteral("( Ping Paused )"));
        Timer1->setEnabled(false);
    } else {
        sButton13->setText(QStringLiteral("Pause"));
        setCaptionMarker(QStringLiteral("( Pinging )"));
        Timer1->setEnabled(true);
    }
}

void TForm1::sButton2Click() {
    // Pages still loading are logged and counted as refused while the run is active; finishRun
    // below then hides the progress.
    settlePendingAsStopped();
    ServerIndex = 0;
    sRadioGroup2->setItemIndex(0);
    Timer3->setEnabled(false);
    Timer1->setEnabled(false);
    resetPauseButtons();
    finishRun(QStringLiteral("( Ping Stopped )"));
}

// ---- Progress --------------------------------------------------------------------------------

void TForm1::countVerdict(const PingVerdict& verdict) {
    (verdict.accepted ? accepted_ : refused_) += 1;
    updateProgress();
}

void TForm1::updateProgress() {
    if (!runActive_) {
        statusText_->hide();
        progressBar_->hide();
        return;
    }
    RunProgress progress;
    progress.blogCount = qMax(runBlogCount_, 1);
    // A run over one blog shows 1 even though sButton16Click puts BlogIndex at the end of the
    // list. In a run over five blogs BlogIndex reaches 5 while the last pages load, and the bound
    // holds the number at 5 and not 6.
    progress.blogNumber =
        qBound(1, runBlogCount_ == 1 ? 1 : static_cast<int>(BlogIndex) + 1, progress.blogCount);
    // Finishing counts as the web-form phase, so the pings done come from SiteIndex, which still
    // stands at the end; ServerIndex is back at 0 by then.
    progress.webFormPhase = phase_ == RunPhase::WebForm || phase_ == RunPhase::Finishing;
    progress.pingsDone = static_cast<int>(progress.webFormPhase ? SiteIndex : ServerIndex);
    progress.accepted = accepted_;
    progress.refused = refused_;
    progress.xmlIntervalMs = Timer3->interval();
    progress.webIntervalMs = Timer1->interval();
    try {
        // The values are replaced one by one: a good first field followed by a bad second one
        // gives the typed XML interval and the web timer's own.
        progress.xmlIntervalMs = IntervalFrom(sEdit2);
        progress.webIntervalMs = IntervalFrom(sEdit6);
    } catch (const InputError&) {
        // The tick reports a bad interval; the estimate keeps the timers' own.
    }
    statusText_->setText(QString::fromStdString(ProgressText(progress)));
    progressBar_->setRange(0, ProgressTotal(progress));
    progressBar_->setValue(ProgressDone(progress));
    statusText_->show();
    progressBar_->show();
}
