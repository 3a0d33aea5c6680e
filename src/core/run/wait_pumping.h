// SPDX-License-Identifier: MIT
// The wait between a run's pings that keeps the window responsive.
#pragma once

// Waits at least ms milliseconds while the application keeps handling its events.
void WaitPumping(int ms);
