// SPDX-License-Identifier: MIT
#include "window/ping_recorder.h"

#include "core/store/ping_store.h"
#include "core/store/politeness.h"

// Keeps the window's pings in the store and answers questions about earlier ones. The public
// methods reach the store through store(), which opens it on the first call and returns null when
// there is none. Store errors caught in the methods go to failed(), and the caller gets the answer
// that holds nothing against pinging.
PingStore* PingRecorder::store() {
    // Opened at first use rather than at start, so that a window starts at once.
    if (store_ && !opened_) {
        // Set before opening, so a store that fails to open is not tried again on each call.
        opened_ = true;
        std::string problem;
        store_->open(QDateTime::currentDateTimeUtc(), &problem);
        // Said once; a later failure to write is said once more.
        if (!problem.empty())
            report_(QString::fromStdString(WithFullStop(problem)));
    }
    return store_;
}

void PingRecorder::failed(const std::string& what) {
    // Only the first failure is reported, whichever method met it; opening problems do not count
    // towards it.
    if (failed_)
        return;
    failed_ = true;
    report_(QString::fromStdString(WithFullStop(what)));
}

void PingRecorder::record(const QString& address, const QString& target, const std::string& channel,
                          const PingOutcome& outcome) {
    if (!store())
        return;
    StoredPing ping = StoredOutcome(outcome, QDateTime::currentDateTimeUtc());
    ping.blog = address.toStdString();
    ping.target = target.toStdString();
    ping.channel = channel;
    ping.source = "window";
    try {
        store_->record(ping);
    } catch (const QuillcastError& error) {
        failed(error.what());
    }
}

QString PingRecorder::recentPingsNote(const QString& blog, const QStringList& targets) {
    if (!store())
        return {};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int recent = 0;
    std::optional<QDateTime> latest;
    try {
        // One query for the blog, however long the lists of targets.
        const auto accepted = store_->acceptedSince(blog.toStdString(), now.addSecs(-10 * 60));
        for (const QString& target : targets) {
            const auto last = accepted.find(target.toStdString());
            // A ping accepted 599 seconds ago counts, one of exactly 600 does not.
            if (last == accepted.end() || last->second.secsTo(now) >= 10 * 60)
                continue;
            ++recent;
            if (!latest || *latest < last->second)
                latest = last->second;
        }
    } catch (const QuillcastError& error) {
        failed(error.what());
    }
    // A failed query also ends here with no note. Past this point latest is set, since it is
    // filled whenever recent grows.
    if (recent == 0)
        return {};
    return QStringLiteral("%1 was announced to %2 of these targets less than 10 minutes ago "
                          "(last %3); some services ignore or punish a repeat.")
        .arg(blog)
        .arg(recent)
        .arg(QString::fromStdString(PingedAgo(*latest, now)));
}

bool PingRecorder::leftForDead(const QString& target) {
    if (!store())
        return false;
    try {
        return store_->leftForDead(target.toStdString(), QDateTime::currentDateTimeUtc());
    } catch (const QuillcastError& error) {
        failed(error.what());
        // When the store cannot tell, the target counts as still answering.
        return false;
    }
}
