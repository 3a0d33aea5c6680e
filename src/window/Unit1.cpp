// SPDX-License-Identifier: MIT
#include "window/Unit1.h"

#include "ui_Unit1.h"

#include "core/channels/endpoint_list.h"
#include "core/channels/ping_document.h"
#include "core/channels/ping_targets.h"
#include "core/channels/send_xml.h"
#include "core/errors.h"
#include "core/text/prepare_URL_unit.h"
#include "core/text/text_file.h"
#include "window/lazy_tabs.h"
#include "window/window_text.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>

#include <memory>

namespace {

const QString kResultsFileName = QStringLiteral("results.csv");

} // namespace

QString ApplicationTitle() {
    return QStringLiteral("Quillcast Version : 6.15");
}

// ---- Building the window, and the work it stops as it goes -----------------------------------

TForm1::TForm1(TForm1Adapters adapters, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()),
      adapters_(WithDefaults(std::move(adapters))), xmlRpc_(kRequestFileName, adapters_.transport),
      webForms_(adapters_.navigator), run_(new PingRun(*this, xmlRpc_, this)),
      recorder_(adapters_.store,
                [this](const QString& message) { reportOnceShown(message.toStdString()); }) {
    // Makes the widgets; the lines below that read from ui depend on it having run.
    ui->setupUi(this);
    import_ = std::make_unique<BlogListImport>(
        this, ui->sButton5, [this](const QString& error) { adapters_.reportError(error); },
        [this](BlogListReading reading, bool remembered) {
            importFinished(std::move(reading), remembered);
        });
    // Shortcuts to widgets that belong to the form. They are set before display_, remembered_,
    // notices_ and bindControls(), which take them as they are at that moment.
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
    display_ = std::make_unique<RunDisplay>(
        RunDisplay::Controls{this, sButton14, sButton15, sButton2, sButton4, sButton13,
                             sPageControl1, ui->sTabSheet2, ui->sTabSheet3});
    // Without a browser widget the page's place stays empty.
    if (adapters_.browserWidget)
        ui->WebBrowser1->layout()->addWidget(adapters_.browserWidget);
    // Comes before notices_ and tabs_, which are handed this pointer, and before setEndpoints(),
    // which shows its entries through it.
    remembered_ = new RememberedSettings(
        adapters_.settings, {sEdit2, sEdit6, sRadioGroup2},
        [this](const QString& problem) { statusBar()->showMessage(problem); }, this);
    // The blog address is passed as a function and feeds_ by pointer, so the notices see what the
    // window holds when they ask, after a later import too, and not what it held at the start.
    notices_ = new WindowNotices(adapters_.transport, adapters_.sourceTransport,
                                 {[this] { return blogAddress(); }, &feeds_, remembered_,
                                  &recorder_, sRichEdit1,
                                  [this](const QString& text) { statusBar()->showMessage(text); },
                                  [this](const std::function<void()>& handler) { guard(handler); },
                                  adapters_.blogLockFolder},
                                 this);

    // With a settings store, restore() below shows the endpoints remembered, or the defaults.
    if (!adapters_.settings)
        setEndpoints(DefaultEndpoints());
    setServiceTargets(DefaultServices());
    bindControls();
    NameFieldsAfterTheirLabels(this);
    tabs_ = new LazyTabs({sPageControl1, this, remembered_, adapters_.transport,
                          adapters_.sourceTransport, adapters_.announceTimer, adapters_.storeToRead,
                          adapters_.store},
                         this);
    if (adapters_.settings) {
        tabs_->addSettingsTab();
        // Its problem, if there is one, waits until the event loop turns, since the window is not
        // shown while it is being built.
        reportOnceShown(remembered_->restore());
        // Reads the remembered blog list again; true tells importFinished() that it need not be
        // saved once more.
        if (adapters_.settings->hasBlogList())
            import_->start(adapters_.settings->blogListPath(), true);
    }
    if (adapters_.store)
        tabs_->addStoreTabs();
}

// A window destroyed without being closed gets no closeEvent. The work is stopped here, while
// feeds_ and recorder_, which the notices hold pointers to, still exist.
TForm1::~TForm1() {
    stopBackgroundWork();
}

// The settings are saved on closing and not in the destructor. The work is stopped here and again
// in the destructor, so stopping must bear a second call.
void TForm1::closeEvent(QCloseEvent* event) {
    stopBackgroundWork();
    remembered_->save();
    QMainWindow::closeEvent(event);
}

// Work still under way beside the window (the Settings tab's reads of pages and key files, a
// Search Console question, the notices' reads and sends) stops at its next check, so that
// closing the window ends the program at once; its result is dropped. An import is dropped by
// import_ itself as the window goes.
void TForm1::stopBackgroundWork() {
    tabs_->stop();
    notices_->stop();
}

void TForm1::reportOnceShown(const std::string& problem) {
    // After the window is up, so that the box has the window behind it.
    if (problem.empty())
        return;
    // The text is built now and owned by the lambda, because problem may be a temporary. With this
    // as context nothing is shown if the window goes first.
    QTimer::singleShot(0, this, [this, message = QString::fromStdString(WithFullStop(problem))] {
        adapters_.reportError(message);
    });
}

// ---- The built-in lists and the help page, replaceable from outside --------------------------

void TForm1::setEndpoints(const std::vector<std::string>& entries) {
    remembered_->showEndpoints(entries);
}

// Button n of sRadioGroup1 stands for services_[n]; sButton10Click finds a service's form by that
// position, so the two are replaced together.
void TForm1::setServiceTargets(const std::vector<ServiceTarget>& services) {
    services_ = services;
    QStringList entries;
    for (const auto& service : services_)
        entries.append(QString::fromStdString(service.entry));
    sRadioGroup1->setItems(entries);
}

void TForm1::setServices(const std::vector<std::string>& entries) {
    setServiceTargets(ServicesByPosition(entries));
}

void TForm1::setHelpPageUrl(const QUrl& url) {
    helpPageUrl_ = url;
    const QString address = url.toString();
    sLabel14->setAccessibleName(address);
    // The label reads the text as HTML, so "?a=1&b=2" has to go in as "?a=1&amp;b=2". Both places
    // are filled by one arg() call: with two calls in a row, the "%2" of a "%2F" in the address
    // would be taken for the second place.
    sLabel14->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                          .arg(address.toHtmlEscaped(), address.toHtmlEscaped()));
}

// ---- The controls bound to their handlers, through the error guard ---------------------------

void TForm1::guard(const std::function<void()>& handler) {
    // An exception must not leave a Qt slot, so it ends here as a message. This covers the
    // handler's own run; a callback that the handler leaves behind for later runs outside this
    // try.
    try {
        handler();
    } catch (const std::exception& error) {
        adapters_.reportError(QString::fromStdString(WithFullStop(error.what())));
    }
}

// The lambda drops the signal's checked argument, which the handlers do not take.
void TForm1::bindClick(QPushButton* button, void (TForm1::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { guard([this, handler] { (this->*handler)(); }); });
}

void TForm1::bindControls() {
    bindClick(sButton14, &TForm1::sButton14Click);
    bindClick(sButton15, &TForm1::sButton15Click);
    bindClick(sButton16, &TForm1::sButton16Click);
    bindClick(sButton5, &TForm1::sButton5Click);
    bindClick(sButton4, &TForm1::sButton4Click);
    bindClick(sButton2, &TForm1::sButton2Click);
    bindClick(ui->sButton11, &TForm1::sButton11Click);
    bindClick(sButton9, &TForm1::sButton9Click);
    bindClick(sButton13, &TForm1::sButton13Click);
    bindClick(ui->sButton10, &TForm1::sButton10Click);
    bindClick(ui->sButton6, &TForm1::sButton6Click);
    bindClick(ui->sButton12, &TForm1::sButton12Click);
    bindClick(ui->sButton17, &TForm1::sButton17Click);
    bindClick(ui->sButton7, &TForm1::sButton7Click);
    bindClick(ui->sButton8, &TForm1::sButton8Click);
    connect(sListBox1, &QListView::clicked, this, [this] { guard([this] { sListBox1Click(); }); });
    // textChanged is sent for changes made by code too, so an address set by takeBlog() or by a
    // click in the list reaches the other tab's field as well.
    connect(sEdit1, &QLineEdit::textChanged, this, [this] { guard([this] { sEdit1Change(); }); });
    connect(sEdit3, &QLineEdit::textChanged, this, [this] { guard([this] { sEdit3Change(); }); });
    // A line break pasted with an address, or spaces typed around it, go once the edit is done.
    for (QLineEdit* edit : {sEdit1, sEdit3}) {
        // Setting the cleaned text sends textChanged, which brings the other field along.
        connect(edit, &QLineEdit::editingFinished, this, [edit] {
            const QString cleaned =
                QString::fromStdString(CleanAddress(edit->text().toStdString()));
            if (cleaned != edit->text())
                edit->setText(cleaned);
        });
    }
    connect(sLabel14, &QLabel::linkActivated, this, [this] { guard([this] { sLabel14Click(); }); });
}

// ---- The blog list and the blog address (XML-mode and Simple-mode tabs) ----------------------

void TForm1::sButton5Click() {
    // One import at a time: a second click while a list is being read does nothing. An empty path
    // from the chooser also leaves the list as it is.
    if (importing())
        return;
    const QString path = adapters_.chooseImportFile();
    if (path.isEmpty())
        return;
    import_->start(path, false);
}

// Both the import button and the start of the program end here. The feeds found replace the ones
// held, where addFeeds() adds to them.
void TForm1::importFinished(BlogListReading result, bool remembered) {
    feeds_ = std::move(result.feeds);
    // The first box gets a copy and the second takes the list itself, so these two lines must keep
    // their order.
    sListBox2->setSortedEntries(result.entries);
    sListBox1->setSortedEntries(std::move(result.entries));
    showFeeds();
    if (!result.notice.isEmpty())
        statusBar()->showMessage(result.notice);
    // A list just chosen is saved for the next start; a remembered one came from there. The
    // entries are read from the box because result.entries has been moved away.
    if (!remembered)
        remembered_->saveBlogList(sListBox1->entries(), feeds_);
}

void TForm1::sListBox1Click() {
    const QModelIndex index = sListBox1->currentIndex();
    if (index.isValid())
        sEdit1->setText(sListBox1->entry(index.row()));
}

// The two address fields mirror each other. Setting sEdit3 calls sEdit3Change, which finds the
// texts equal and stops; without the comparison each would go on setting the other's text, and the
// cursor would jump.
void TForm1::sEdit1Change() {
    if (sEdit3->text() != sEdit1->text())
        sEdit3->setText(sEdit1->text());
}

void TForm1::sEdit3Change() {
    if (sEdit1->text() != sEdit3->text())
        sEdit1->setText(sEdit3->text());
}

// ---- Manual pings (XML-mode and Simple-mode tabs) --------------------------------------------

void TForm1::sButton15Click() {
    // Asked for before the send, so that the ping recorded below cannot be part of the note.
    const QString note = recentPingsNote();
    BuildPingDocument();
    const QString entry = sRadioGroup2->currentItem();
    run_->PingUrl = QString::fromStdString(EndpointUrl(entry.toStdString()));
    // entry is held by value: the outcome is recorded for the endpoint that was selected at the
    // click, even if the selection has changed since.
    SendByHand(
        xmlRpc_, {run_->PingUrl.toStdString()}, [this, entry, note](const PingOutcome& outcome) {
            sMemo1->setPlainText(QString::fromStdString(outcome.answer));
            recorder_.record(blogAddress(), entry, "xmlrpc", outcome);
            statusBar()->showMessage(VerdictMessage(HostOf(entry), outcome.verdict) +
                                     (note.isEmpty() ? QString() : QStringLiteral(" · ") + note));
        });
}

void TForm1::sButton9Click() {
    // The browser view shows one page at a time: a manual ping now would replace the run's
    // page and cost that ping its verdict.
    const QString pending = run_->pendingTarget();
    if (!pending.isEmpty()) {
        statusBar()->showMessage(
            QStringLiteral("Manual PING was not sent: the run's ping to %1 is still loading; "
                           "try again when its page has answered.")
                .arg(HostOf(pending)));
        return;
    }
    const QString service = sRadioGroup1->currentItem();
    // The page may answer after the window is gone; self is then null and the outcome is dropped.
    // The service and the address are taken at the click, as the user may change both while the
    // page loads.
    QPointer<TForm1> self(this);
    SendByHand(webForms_, webFormJob(),
               [self, service, address = blogAddress()](const PingOutcome& outcome) {
                   if (!self)
                       return;
                   self->recorder_.record(address, service, "webforms", outcome);
                   self->statusBar()->showMessage(VerdictMessage(HostOf(service), outcome.verdict));
               });
}

// ---- What a ping sends, prepared by the hidden buttons ---------------------------------------

QString TForm1::blogAddress() const {
    // Cleaned at each reading, because the field may still hold spaces or a line break while it is
    // being edited.
    return QString::fromStdString(CleanAddress(sEdit1->text().toStdString()));
}

// Splits the address into the two fields that the preparations below read: the host goes to
// sEdit4, the address with its scheme to sEdit5. CheckAddress comes first, so an address it throws
// on leaves both as they were.
void TForm1::sButton7Click() {
    const std::string address = blogAddress().toStdString();
    CheckAddress(address);
    sEdit4->setText(QString::fromStdString(PrepareUrl(address).host));
    sEdit5->setText(QString::fromStdString(CompleteScheme(address)));
}

void TForm1::sButton8Click() {
    // Fills sEdit4 and sEdit5, which the next statement reads; if it throws, Memo1 and the request
    // file keep the previous document.
    sButton7Click();
    const auto lines =
        RequestDocumentLines(sEdit4->text().toStdString(), sEdit5->text().toStdString(),
                             feedOf(blogAddress()).toStdString(), channels().extendedPing);
    Memo1->clear();
    for (const auto& line : lines)
        Memo1->appendPlainText(QString::fromStdString(line));
    // The same file name that xmlRpc_ was made with in the constructor; the two have to stay the
    // same.
    SaveLinesToFile(kRequestFileName, lines);
}

void TForm1::sButton10Click() {
    sButton7Click();
    // For a position outside the list, or an entry without a form, the request stays as the
    // last preparation left it.
    const auto position = static_cast<std::size_t>(sRadioGroup1->itemIndex());
    // With nothing selected the index is -1, which as std::size_t is the largest value there is,
    // so this one comparison turns away both ends.
    if (position < services_.size() && services_[position].form)
        PrepareWebFormRequest(*services_[position].form, sEdit4->text().toStdString(),
                              sEdit5->text().toStdString(), WebForm);
}

// The target is the selected entry's text with WebFormPath straight after it, nothing put between.
// PrepareWebFormPing() has to come first, since both parts of WebForm are read after it.
PingJob TForm1::webFormJob() {
    PrepareWebFormPing();
    return {sRadioGroup1->currentItem().toStdString() + WebForm.WebFormPath, WebForm.WebFormBody};
}

// Sends the same job as the manual ping in sButton9Click, but leaves recording and showing the
// outcome to done.
void TForm1::SendWebFormPing(PingDone done) {
    webForms_.send(webFormJob(), std::move(done));
}

// ---- Results and About tabs ------------------------------------------------------------------

void TForm1::sButton12Click() {
    sRichEdit1->saveTo(kResultsFileName.toStdString());
}

void TForm1::sLabel14Click() {
    // Where no way to open an address was given, the click does nothing.
    if (adapters_.openUrl)
        adapters_.openUrl(helpPageUrl_);
}

void TForm1::sButton17Click() {
    sLabel14Click();
}

// ---- What the Settings tab hands back: the window keeps and remembers it ---------------------

int TForm1::useEndpoints(const std::vector<std::string>& entries) {
    setEndpoints(entries);
    remembered_->save();
    // Counted from the control, so the caller learns how many endpoints are shown, which need not
    // be how many it passed.
    return static_cast<int>(sRadioGroup2->count());
}

// Feeds found now win over those held for the same key, and the others stay: {a: 1, b: 2} with {b:
// 3} found becomes {a: 1, b: 3}. The result is saved with the list, as after an import.
void TForm1::addFeeds(const QHash<QString, QString>& found) {
    for (auto feed = found.cbegin(); feed != found.cend(); ++feed)
        feeds_.insert(feed.key(), feed.value());
    remembered_->saveBlogList(sListBox1->entries(), feeds_);
}

// ---- What the run reads and shows ------------------------------------------------------------

void TForm1::prepareRun(bool wholeList, std::function<void()> ready) {
    // The blogs keep the order of the list, and an entry that occurs twice is passed on twice. For
    // a single ping the list holds just the current address. ready is handed on to notices_, not
    // called here.
    QStringList blogs;
    if (wholeList) {
        for (const QString& entry : sListBox1->entries())
            blogs.append(QString::fromStdString(CleanAddress(entry.toStdString())));
    } else {
        blogs.append(blogAddress());
    }
    notices_->prepareRun(blogs, std::move(ready));
}

// Selecting a row by code does not send clicked, so sListBox1Click does not run and the address is
// set here; sEdit1Change then copies it to sEdit3.
void TForm1::takeBlog(int row) {
    sListBox1->selectRow(row);
    sEdit1->setText(sListBox1->entry(row));
}

// The run's way to the document: the note is shown before the building, while sButton15Click holds
// it back to put it after the verdict.
void TForm1::buildPingDocument() {
    const QString note = recentPingsNote();
    if (!note.isEmpty())
        statusBar()->showMessage(note);
    BuildPingDocument();
}

void TForm1::showRunningState(bool running) {
    display_->showRunning(running);
    // Goes with prepareRun(): what notices_ took for the run is held until the run reports that it
    // has stopped.
    if (!running) {
        notices_->runEnded(); // the blogs' locks let go
        tabs_->runEnded();
    }
}
