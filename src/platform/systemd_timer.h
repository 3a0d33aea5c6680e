// SPDX-License-Identifier: MIT
// The announce timer as the systemd user instance keeps it, over its D-Bus interface on the
// session bus.
#pragma once

#include "core/run/announce_timer.h"

class SystemdAnnounceTimer : public AnnounceTimer {
public:
    AnnounceTimerState state() override;
    void setEnabled(bool on) override;
};

// The timer's unit, as the package installs it under /usr/lib/systemd/user.
inline constexpr char kAnnounceTimerUnit[] = "quillcast-announce.timer";
