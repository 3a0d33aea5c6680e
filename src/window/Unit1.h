// SPDX-License-Identifier: MIT
// TForm1, the main window: its controls, what they show, and the handlers of its four tabs, those
// of the run as one-line forwards to PingRun. The tabs that its stores bring (Settings, History,
// Pages) are LazyTabs', which builds them when first shown.
#pragma once

#include "core/channels/ping_channel.h"
#include "core/channels/ping_targets.h"
#include "core/channels/web_form.h"
#include "core/http.h"
#include "core/run/ping_run.h"
#include "core/settings/user_settings.h"
#include "core/web_navigator.h"
#include "widgets/blog_list_box.h"
#include "widgets/radio_group.h"
#include "window/blog_list_import.h"
#include "window/lazy_tabs.h"
#include "window/ping_recorder.h"
#include "window/remembered_settings.h"
#include "window/results_view.h"
#include "window/run_display.h"
#include "window/settings_controller.h"
#include "window/window_adapters.h"
#include "window/window_notices.h"

#include <QHash>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTabWidget;
class WindowTimer;
namespace Ui {
class TForm1;
}

// The application title, which error boxes carry.
QString ApplicationTitle();

class TForm1 : public QMainWindow, private PingRunHost, private SettingsHost {
    Q_OBJECT
public:
    explicit TForm1(TForm1Adapters adapters, QWidget* parent = nullptr);
    ~TForm1() override;

    // The built-in lists, replaceable so that tests can point them at local servers.
    void setEndpoints(const std::vector<std::string>& entries);
    void setServiceTargets(const std::vector<ServiceTarget>& services);
    // Entries with the forms their positions take.
    void setServices(const std::vector<std::string>& entries);
    // Where the help page is; the About tab shows and opens this address.
    void setHelpPageUrl(const QUrl& url);

    // The run: BlogIndex, ServerIndex, SiteIndex, PingUrl, Timer3 and Timer1 live there.
    PingRun& run() { return *run_; }
    WebFormRequest WebForm; // the prepared web-form request

    // Handlers. They raise errors; the connections run them through the error guard.
    // XML-mode tab
    void sButton14Click() { run_->sButton14Click(); } // "Begin Automatic Ping"
    void sButton15Click();                            // "Manual Ping"
    void sButton16Click() { run_->sButton16Click(); } // "Ping Selected Site"
    void sButton5Click();                             // "Import List of sites : "
    void sButton4Click() { run_->sButton4Click(); }   // "Pause" / "Contine" of the XML phase
    void sButton2Click() { run_->sButton2Click(); }   // "Stop"
    void sButton11Click() {
        run_->sButton11Click();
    }                      // hidden "START": begin the current blog, or finish
    void sListBox1Click(); // a blog clicked in the list
    void sEdit1Change();
    void Timer3Timer() { run_->Timer3Timer(); } // one XML-phase tick
    // Simple-mode tab
    void sButton9Click();                             // "Manual PING "
    void sButton13Click() { run_->sButton13Click(); } // "Pause" / "Contine" of the web-form phase
    void sButton10Click();                            // hidden "PREPARE HEADER"
    void sButton6Click() {
        run_->sButton6Click();
    } // hidden "begin automatic ping": the web-form phase
    void sEdit3Change();
    void Timer1Timer() { run_->Timer1Timer(); } // one web-form-phase tick
    // Results tab
    void sButton12Click(); // "Save Results to csv file ( results.csv )"
    // About tab
    void sLabel14Click();  // the help page's address
    void sButton17Click(); // "Visit Our Help Center"
    void sButton7Click();  // hidden "add http to URLs"
    void sButton8Click();  // hidden "Create xml file"
    // Settings tab, whose logic is the SettingsController's
    void applyEndpointList() { tabs_->settings().applyEndpointList(); } // "Use This List"
    void restoreDefaultEndpoints() {
        tabs_->settings().restoreDefaultEndpoints();
    }                                                                         // "Restore Defaults"
    void applyChannelSettings() { tabs_->settings().applyChannelSettings(); } // "Apply"
    void checkIndexNowKey() { tabs_->settings().checkIndexNowKey(); }         // "Check Key"
    void findFeeds() { tabs_->settings().findFeeds(); }                       // "Find Feeds"

    void BuildPingDocument() { sButton8Click(); }
    // The blog address of sEdit1 as every ping uses it: without surrounding white space.
    QString blogAddress() const override;
    void PrepareWebFormPing() { sButton10Click(); }
    // Prepares the selected service's web-form request, as the page loads it.
    PingJob webFormJob();
    // Sends the selected service its request; done receives the outcome of the page.
    void SendWebFormPing(PingDone done);
    // Adds one line to the results log.
    void AppendResult(const QString& address, const PingVerdict& verdict, const QString& target) {
        sRichEdit1->appendResult(address, verdict, target);
    }

    // Runs a handler; an error it raises is shown and ends it.
    void guard(const std::function<void()>& handler);

    WindowTimer* timer3() const { return run_->timer3(); }
    WindowTimer* timer1() const { return run_->timer1(); }
    // True while a blog list is being read beside the window.
    bool importing() const { return import_->running(); }
    // True while the blogs' pages are being read for their feeds.
    bool findingFeeds() const {
        return tabs_->builtSettings() && tabs_->builtSettings()->findingFeeds();
    }
    // True while the IndexNow key file is being read.
    bool checkingKey() const {
        return tabs_->builtSettings() && tabs_->builtSettings()->checkingKey();
    }
    // The blog's feed, from its list line or its page; empty when it is not known.
    QString feedOf(const QString& address) const { return feeds_.value(address); }
    const ChannelSettings& channels() const { return remembered_->channels(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Runs the handler, through the error guard, when the button is clicked.
    void bindClick(QPushButton* button, void (TForm1::*handler)());
    void bindControls();
    // Shows a blog list read whole in both lists, and remembers one just chosen.
    void importFinished(BlogListReading result, bool remembered);
    void showFeeds() { tabs_->showFeeds(); }
    // Stops the work under way beside the window, as it closes or goes.
    void stopBackgroundWork();
    // Shows what went wrong reading a remembered file, once the window is shown.
    void reportOnceShown(const std::string& problem);
    // A sentence when the blog address was announced to these targets lately; empty otherwise.
    QString recentPingsNote() {
        return recorder_.recentPingsNote(blogAddress(), endpoints() + services());
    }

    // PingRunHost: what the run reads and shows.
    int blogCount() const override { return sListBox1->count(); }
    QString xmlIntervalText() const override { return sEdit2->text(); }
    QString webIntervalText() const override { return sEdit6->text(); }
    QStringList endpoints() const override { return sRadioGroup2->items(); }
    QStringList services() const override { return sRadioGroup1->items(); }
    void prepareRun(bool wholeList, std::function<void()> ready) override;
    bool leavesOutBlog(const QString& address) override { return notices_->leavesOut(address); }
    void prepareNotices(std::function<void()> ready) override {
        notices_->prepareBlog(std::move(ready));
    }
    void dropNotices() override { notices_->stop(); }
    std::vector<NoticePing> noticePings() override { return notices_->pings(); }
    void noticeAnswered(const NoticePing& notice, const PingOutcome& outcome) override {
        notices_->answered(notice, outcome);
    }
    int noticeCount() const override { return notices_->count(); }
    void takeBlog(int row) override;
    void buildPingDocument() override;
    void sendWebFormPing(PingDone done) override { SendWebFormPing(std::move(done)); }
    void selectEndpoint(int position) override { sRadioGroup2->setItemIndex(position); }
    void selectService(int position) override { sRadioGroup1->setItemIndex(position); }
    void showAnswer(const QString& text) override { sMemo1->setPlainText(text); }
    void clearResults() override { sRichEdit1->clear(); }
    void appendResult(const QString& address, const PingVerdict& verdict,
                      const QString& target) override {
        AppendResult(address, verdict, target);
    }
    void appendSkipped(const QString& address, const std::string& reason,
                       const QString& target) override {
        sRichEdit1->appendSkipped(address, reason, target);
    }
    void recordPing(const QString& address, const QString& target, const std::string& channel,
                    const PingOutcome& outcome) override {
        recorder_.record(address, target, channel, outcome);
        if (outcome.verdict.accepted)
            notices_->pingAccepted(address, channel);
    }
    bool leavesOut(const QString& target) override {
        return remembered_->skipDead() && recorder_.leftForDead(target);
    }
    void showCaptionMarker(const QString& marker) override { display_->showCaptionMarker(marker); }
    void showRunningState(bool running) override;
    void showPauseCaptions(bool xmlPaused, bool webPaused) override {
        display_->showPauseCaptions(xmlPaused, webPaused);
    }
    void bringToFront(Tab tab) override { display_->bringToFront(tab); }
    void showProgress(const RunProgress* progress) override { display_->showProgress(progress); }
    void runGuarded(const std::function<void()>& handler) override { guard(handler); }

    // SettingsHost: what the Settings tab reads and hands back.
    QStringList blogs() const override { return sListBox1->entries(); }
    QHash<QString, QString> feeds() const override { return feeds_; }
    int useEndpoints(const std::vector<std::string>& entries) override;
    void useChannels(const ChannelSettings& channels) override {
        remembered_->setChannels(channels);
    }
    ChannelSettings channelsInUse() const override { return channels(); }
    void addFeeds(const QHash<QString, QString>& found) override;

    std::unique_ptr<Ui::TForm1> ui;
    TForm1Adapters adapters_;
    QUrl helpPageUrl_;

    // XML-mode tab
    QPushButton* sButton14;   // "Begin Automatic Ping"
    QPushButton* sButton15;   // "Manual Ping"
    QPushButton* sButton16;   // "Ping Selected Site"
    QPushButton* sButton5;    // "Import List of sites : "
    QLineEdit* sEdit1;        // the blog address
    QLineEdit* sEdit2;        // XML-phase interval, milliseconds
    QPushButton* sButton4;    // "Pause" / "Contine", disabled while idle
    QPushButton* sButton2;    // "Stop", disabled while idle
    BlogListBox* sListBox1;   // the blog list, sorted
    QPlainTextEdit* sMemo1;   // the last XML-RPC answer
    RadioGroup* sRadioGroup2; // the endpoints
    // Simple-mode tab
    QPushButton* sButton9;    // "Manual PING "
    QLineEdit* sEdit3;        // mirror of the blog address
    QPushButton* sButton13;   // "Pause" / "Contine" of the web-form phase
    QLineEdit* sEdit6;        // web-form-phase interval, milliseconds
    BlogListBox* sListBox2;   // the imported list as imported, display only
    RadioGroup* sRadioGroup1; // the services
    // Results tab
    ResultsView* sRichEdit1; // the results log
    // About tab (and hidden storage)
    QLabel* sLabel14;      // link to the help page
    QLineEdit* sEdit4;     // blog name, hidden
    QLineEdit* sEdit5;     // blog URL, hidden
    QPlainTextEdit* Memo1; // request document, hidden
    QTabWidget* sPageControl1;
    std::unique_ptr<RunDisplay> display_; // the run's buttons, captions and progress

    // Settings, History and Pages, as the stores bring them, built when first shown
    LazyTabs* tabs_ = nullptr;

    std::vector<ServiceTarget> services_; // the items of sRadioGroup1, with their forms
    // The intervals, endpoints, channels and check boxes, kept between starts when the window
    // has a settings store
    RememberedSettings* remembered_ = nullptr;
    QHash<QString, QString> feeds_; // blog address -> feed address
    XmlRpcChannel xmlRpc_;
    WebFormChannel webForms_;
    PingRun* run_;
    std::unique_ptr<BlogListImport> import_; // the blog list read beside the window
    PingRecorder recorder_;
    WindowNotices* notices_ = nullptr; // IndexNow and WebSub after each blog's web forms
};
