// SPDX-License-Identifier: MIT
// What `quillcast ping` writes: result lines on standard output (or JSON lines with --json),
// the same lines in the --csv file, the requests of a dry run, sentences and the progress
// line on standard error.
#pragma once

#include "cli/ping_options.h"
#include "cli/ping_plan.h"
#include "cli/run_tally.h"
#include "core/sources/page_changes.h"

#include <QJsonObject>
#include <QSaveFile>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct CommandContext;

// What reading a blog's sources found: the pages changed, or why they could not be read.
struct SourcesOutcome {
    bool read = true;
    std::size_t changed = 0; // the pages to announce, removed ones included
    std::string note;        // the reason, or what was left out and why pages stay waiting
    std::size_t removed = 0;
    std::string leftOut = {}; // what looking at the pages left out: "2 left out: 2 noindex"
};

class PingOutput {
public:
    PingOutput(const PingOptions& options, CommandContext& context);

    // Opens the --csv file when one is asked for; false, with a sentence told, when it cannot
    // be made.
    bool openCsv();
    // Replaces the --csv file with the lines so far, also after a stop or a closed output.
    void commitCsv();
    bool csvFailed() const { return csvFailed_; }
    // Standard output was closed (the reader of a pipe quit): nothing more is printed.
    bool closed() const { return closed_; }

    void tell(const std::string& message) const;
    // The first of the store's problems, once.
    void storeFailed(const std::string& what);
    // A ping's result line; skipped: not sent on purpose.
    void result(const PlannedPing& ping, const PingVerdict& verdict, long status, qint64 ms,
                bool skipped);
    // The line of a blog's reading.
    void sources(const std::string& blog, const SourcesOutcome& outcome);
    // The line of a blog left unread on purpose, with why: " Skipped (why) ".
    void skippedSources(const std::string& blog, const std::string& why);
    // A dry run: the request, and the pages a blog would announce.
    void describe(const PlannedPing& ping);
    void changedPages(const std::string& blog, const std::vector<std::string>& pages,
                      const std::vector<std::string>& heldBack,
                      const std::vector<PageFate>& fates = {});
    void progress(std::size_t blogNumber, std::size_t blogs, const PlannedPing& ping);
    void clearProgress();
    // The refusals and failed sources of the run so far.
    const RunTally& tally() const { return tally_; }

private:
    void print(const std::string& line);
    // Saves the line to the --csv file and prints it, or with --json the object, which is only
    // made then.
    void writeLine(const std::string& line, const std::function<QJsonObject()>& object);
    void saveToCsv(const std::string& line);

    const PingOptions& options_;
    CommandContext& context_;
    std::unique_ptr<QSaveFile> csv_; // written as lines come, replaced at the end
    bool csvFailed_ = false;
    bool closed_ = false;
    bool storeFailed_ = false;
    RunTally tally_;
};
