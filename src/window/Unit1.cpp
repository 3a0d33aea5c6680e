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
#include "window/announce_timer_box.h"
#include "window/history_page.h"
#include "window/pages_view.h"
#include "window/search_console_panel.h"
#include "window/settings_controller.h"
#include "window/settings_page.h"
#include "window/window_text.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString kResultsFileName = QStringLiteral("results.csv");

// What a caller leaves out does nothing; the program hands in every adapter.
TForm1Adapters WithDefaults(TForm1Adapters adapters) {
    if (!adapters.transport) {
        adapters.transport = [](const HttpRequest& request) -> HttpResult {
            throw TransportError("Could not reach " + request.url + ": there is no HTTP client");
        };
    }
    if (!adapters.reportError)
        adapters.reportError = [](const QString&) {};
    if (!adapters.chooseImportFile)
        adapters.chooseImportFile = [] { return QString(); };
    return adapters;
}

// A tab whose page is built when it is first shown.
QWidget* SheetForLaterPage() {
    auto* sheet = new QWidget;
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    return sheet;
}

} // namespace

QString ApplicationTitle() {
    return QStringLiteral("Quillcast Version : 6.15");
}

TForm1::TForm1(TForm1Adapters adapters, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()),
      adapters_(WithDefaults(std::move(adapters))), xmlRpc_(kRequestFileName, adapters_.transport),
      webForms_(adapters_.navigator), run_(new PingRun(*this, xmlRpc_, this)),
      import_(this,
              [this](bool busy) {
                  // A file that cannot be read leaves both lists as they were.
                  sButton5->setEnabled(!busy);
                  if (busy)
                      setCursor(Qt::BusyCursor);
                  else
                      unsetCursor();
              }),
      recorder_(adapters_.store,
                [this](const QString& message) { reportOnceShown(message.toStdString()); }) {
    ui->setupUi(this);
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
    if (adapters_.browserWidget)
        ui->WebBrowser1->layout()->addWidget(adapters_.browserWidget);
    remembered_ = new RememberedSettings(
        adapters_.settings, {sEdit2, sEdit6, sRadioGroup2},
        [this](const QString& problem) { statusBar()->showMessage(problem); }, this);
    notices_ = new WindowNotices(adapters_.transport, adapters_.sourceTransport,
                                 {[this] { return blogAddress(); }, &feeds_, remembered_,
                                  &recorder_, sRichEdit1,
                                  [this](const QString& text) { statusBar()->showMessage(text); },
                                  [this](const std::function<void()>& handler) { guard(handler); },
                                  adapters_.blogLockFolder},
                                 this);

    setEndpoints(DefaultEndpoints());
    setServiceTargets(DefaultServices());
    bindControls();
    NameFieldsAfterTheirLabels(this);
    if (adapters_.settings) {
        settingsSheet_ = SheetForLaterPage();
        sPageControl1->addTab(settingsSheet_, QStringLiteral("Settings"));
        reportOnceShown(remembered_->restore());
        if (adapters_.settings->hasBlogList())
            startImport(adapters_.settings->blogListPath(), true);
    }
    if (adapters_.store) {
        historySheet_ = SheetForLaterPage();
        sPageControl1->addTab(historySheet_, QStringLiteral("History"));
        pagesSheet_ = SheetForLaterPage();
        sPageControl1->addTab(pagesSheet_, QStringLiteral("Pages"));
    }
    connect(sPageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        QWidget* sheet = sPageControl1->widget(index);
        if (sheet && sheet == settingsSheet_) {
            settingsTab();
        } else if (sheet && sheet == historySheet_) {
            buildHistoryTab();
            showHistory();
        } else if (sheet && sheet == pagesSheet_) {
            buildPagesTab();
            showPages();
        }
    });
}

SettingsController& TForm1::settingsTab() {
    if (!settingsTab_) {
        Q_ASSERT(settingsSheet_); // the handlers of the tab come with a settings store
        settingsPage_ = new SettingsPage;
        settingsSheet_->layout()->addWidget(settingsPage_);
        NameFieldsAfterTheirLabels(settingsPage_);
        remembered_->showOn(settingsPage_);
        settingsTab_ = new SettingsController(settingsPage_, adapters_.transport, *this, this);
        if (adapters_.announceTimer) {
            auto* box = new AnnounceTimerBox(
                *adapters_.announceTimer, adapters_.storeToRead,
                [this](const std::function<void()>& handler) { guard(handler); }, settingsPage_);
            static_cast<QBoxLayout*>(settingsPage_->layout())->insertWidget(1, box);
        }
        showFeeds();
        settingsPage_->show();
    }
    return *settingsTab_;
}

void TForm1::buildHistoryTab() {
    if (historyPage_ || !historySheet_)
        return;
    historyPage_ = new HistoryPage;
    historySheet_->layout()->addWidget(historyPage_);
    bindClick(historyPage_->refresh, &TForm1::showHistory);
    historyPage_->show();
}

void TForm1::buildPagesTab() {
    if (pagesView_ || !pagesSheet_)
        return;
    pagesView_ = new PagesView;
    pagesSheet_->layout()->addWidget(pagesView_);
    bindClick(pagesView_->refresh, &TForm1::showPages);
    connect(pagesView_, &PagesView::blogChosen, this, [this] { guard([this] { showPages(); }); });
    // What Google last read of the chosen blog's sitemaps, asked only on a click.
    searchConsolePanel_ = new SearchConsolePanel(
        adapters_.transport, adapters_.sourceTransport,
        {[this] { return chosenPagesBlog(); }, [this] { return remembered_->channels(); }});
    pagesView_->panels()->addWidget(searchConsolePanel_);
    connect(searchConsolePanel_->askButton, &QPushButton::clicked, this,
            [this] { guard([this] { searchConsolePanel_->ask(); }); });
    pagesView_->show();
}

TForm1::~TForm1() {
    // Work still under way beside the window stops at its next check, so that closing the window
    // ends the program at once; its result is dropped (an import's by import_ itself).
    if (settingsTab_)
        settingsTab_->stop();
    if (searchConsolePanel_)
        searchConsolePanel_->stop();
    notices_->stop();
}

void TForm1::setEndpoints(const std::vector<std::string>& entries) {
    remembered_->showEndpoints(entries);
}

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
    sLabel14->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                          .arg(address.toHtmlEscaped(), address.toHtmlEscaped()));
}

void TForm1::guard(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        adapters_.reportError(QString::fromStdString(WithFullStop(error.what())));
    }
}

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
    connect(sEdit1, &QLineEdit::textChanged, this, [this] { guard([this] { sEdit1Change(); }); });
    connect(sEdit3, &QLineEdit::textChanged, this, [this] { guard([this] { sEdit3Change(); }); });
    // A line break pasted with an address, or spaces typed around it, go once the edit is done.
    for (QLineEdit* edit : {sEdit1, sEdit3}) {
        connect(edit, &QLineEdit::editingFinished, this, [edit] {
            const QString cleaned =
                QString::fromStdString(CleanAddress(edit->text().toStdString()));
            if (cleaned != edit->text())
                edit->setText(cleaned);
        });
    }
    connect(sLabel14, &QLabel::linkActivated, this, [this] { guard([this] { sLabel14Click(); }); });
}

// ---- Window handlers -------------------------------------------------------------------------

void TForm1::sButton5Click() {
    if (importing())
        return;
    const QString path = adapters_.chooseImportFile();
    if (path.isEmpty())
        return;
    startImport(path, false);
}

void TForm1::startImport(const QString& path, bool remembered) {
    import_.run(
        [path](const std::atomic_bool* cancelled) { return ReadBlogListFile(path, cancelled); },
        [this, remembered](BlogListReading result) {
            importFinished(std::move(result), remembered);
        });
}

void TForm1::importFinished(BlogListReading result, bool remembered) {
    if (!result.error.isEmpty()) {
        adapters_.reportError(remembered
                                  ? QStringLiteral("The remembered blog list was not restored: ") +
                                        result.error
                                  : result.error);
        return;
    }
    feeds_ = std::move(result.feeds);
    sListBox2->setSortedEntries(result.entries);
    sListBox1->setSortedEntries(std::move(result.entries));
    showFeeds();
    if (!result.notice.isEmpty())
        statusBar()->showMessage(result.notice);
    if (!remembered)
        remembered_->saveBlogList(sListBox1->entries(), feeds_);
}

void TForm1::sListBox1Click() {
    const QModelIndex index = sListBox1->currentIndex();
    if (index.isValid())
        sEdit1->setText(sListBox1->entry(index.row()));
}

void TForm1::sEdit1Change() {
    if (sEdit3->text() != sEdit1->text())
        sEdit3->setText(sEdit1->text());
}

void TForm1::sEdit3Change() {
    if (sEdit1->text() != sEdit3->text())
        sEdit1->setText(sEdit3->text());
}

void TForm1::sLabel14Click() {
    if (adapters_.openUrl)
        adapters_.openUrl(helpPageUrl_);
}

void TForm1::sButton17Click() {
    sLabel14Click();
}

// ---- Ping requests ---------------------------------------------------------------------------

QString TForm1::blogAddress() const {
    return QString::fromStdString(CleanAddress(sEdit1->text().toStdString()));
}

void TForm1::sButton7Click() {
    const std::string address = blogAddress().toStdString();
    CheckAddress(address);
    sEdit4->setText(QString::fromStdString(PrepareUrl(address).host));
    sEdit5->setText(QString::fromStdString(CompleteScheme(address)));
}

void TForm1::sButton8Click() {
    sButton7Click();
    const auto lines =
        RequestDocumentLines(sEdit4->text().toStdString(), sEdit5->text().toStdString(),
                             feedOf(blogAddress()).toStdString(), channels().extendedPing);
    Memo1->clear();
    for (const auto& line : lines)
        Memo1->appendPlainText(QString::fromStdString(line));
    SaveLinesToFile(kRequestFileName, lines);
}

void TForm1::sButton10Click() {
    sButton7Click();
    // For a position outside the list, or an entry without a form, the request stays as the
    // last preparation left it.
    const auto position = static_cast<std::size_t>(sRadioGroup1->itemIndex());
    if (position < services_.size() && services_[position].form)
        PrepareWebFormRequest(*services_[position].form, sEdit4->text().toStdString(),
                              sEdit5->text().toStdString(), WebForm);
}

PingJob TForm1::webFormJob() {
    PrepareWebFormPing();
    return {sRadioGroup1->currentItem().toStdString() + WebForm.WebFormPath, WebForm.WebFormBody};
}

void TForm1::SendWebFormPing(PingDone done) {
    webForms_.send(webFormJob(), std::move(done));
}

void TForm1::sButton15Click() {
    const QString note = recentPingsNote();
    BuildPingDocument();
    const QString entry = sRadioGroup2->currentItem();
    run_->PingUrl = QString::fromStdString(EndpointUrl(entry.toStdString()));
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
    QPointer<TForm1> self(this);
    SendByHand(webForms_, webFormJob(),
               [self, service, address = blogAddress()](const PingOutcome& outcome) {
                   if (!self)
                       return;
                   self->recorder_.record(address, service, "webforms", outcome);
                   self->statusBar()->showMessage(VerdictMessage(HostOf(service), outcome.verdict));
               });
}

// ---- Settings tab ----------------------------------------------------------------------------

void TForm1::reportOnceShown(const std::string& problem) {
    // After the window is up, so that the box has the window behind it.
    if (problem.empty())
        return;
    QTimer::singleShot(0, this, [this, message = QString::fromStdString(WithFullStop(problem))] {
        adapters_.reportError(message);
    });
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Pages still being read for their feeds, or a key file, are not waited for.
    if (settingsTab_)
        settingsTab_->stop();
    if (searchConsolePanel_)
        searchConsolePanel_->stop();
    notices_->stop();
    remembered_->save();
    QMainWindow::closeEvent(event);
}

// What the Settings tab hands back: the window keeps and remembers it.

int TForm1::useEndpoints(const std::vector<std::string>& entries) {
    setEndpoints(entries);
    remembered_->save();
    return static_cast<int>(sRadioGroup2->count());
}

void TForm1::addFeeds(const QHash<QString, QString>& found) {
    for (auto feed = found.cbegin(); feed != found.cend(); ++feed)
        feeds_.insert(feed.key(), feed.value());
    remembered_->saveBlogList(sListBox1->entries(), feeds_);
}

// ---- Results log -----------------------------------------------------------------------------

void TForm1::showHistory() {
    if (historyPage_ && recorder_.store())
        historyPage_->showFrom(*recorder_.store());
}

// The blogs of the list and the one being edited, as the store keys their pages, the one being
// edited first chosen.
void TForm1::showPages() {
    if (!pagesView_ || !recorder_.store())
        return;
    QStringList blogs;
    for (const QString& entry : sListBox1->entries() + QStringList{blogAddress()}) {
        const QString blog = QString::fromStdString(CleanAddress(entry.toStdString()));
        if (!blog.isEmpty() && !blogs.contains(blog))
            blogs.append(blog);
    }
    pagesView_->setBlogs(blogs, QString::fromStdString(CleanAddress(blogAddress().toStdString())));
    pagesView_->showFrom(*recorder_.store());
}

// The address of the blog chosen on the Pages tab as the list or the edit field writes it, with
// its scheme; the store's key for it when neither does.
QString TForm1::chosenPagesBlog() const {
    const QString chosen = pagesView_ ? pagesView_->blog() : QString();
    for (const QString& entry : QStringList{blogAddress()} + sListBox1->entries()) {
        if (!chosen.isEmpty() && CleanAddress(entry.toStdString()) == chosen.toStdString())
            return entry;
    }
    return chosen;
}

void TForm1::buildPingDocument() {
    const QString note = recentPingsNote();
    if (!note.isEmpty())
        statusBar()->showMessage(note);
    BuildPingDocument();
}

void TForm1::sButton12Click() {
    sRichEdit1->saveTo(kResultsFileName.toStdString());
}

// ---- What the run reads and shows ------------------------------------------------------------

void TForm1::prepareRun(bool wholeList, std::function<void()> ready) {
    QStringList blogs;
    if (wholeList) {
        for (const QString& entry : sListBox1->entries())
            blogs.append(QString::fromStdString(CleanAddress(entry.toStdString())));
    } else {
        blogs.append(blogAddress());
    }
    notices_->prepareRun(blogs, std::move(ready));
}

void TForm1::takeBlog(int row) {
    sListBox1->selectRow(row);
    sEdit1->setText(sListBox1->entry(row));
}

void TForm1::showRunningState(bool running) {
    display_->showRunning(running);
    if (!running)
        notices_->runEnded(); // the blogs' locks let go
    if (!running && historyPage_ && sPageControl1->currentWidget() == historySheet_)
        showHistory();
    // The Pages tab, once built, is filled whenever a run ends: the run shows its results tab,
    // and the pages should be as the run left them when the user turns back to it.
    if (!running && pagesView_)
        showPages();
}
