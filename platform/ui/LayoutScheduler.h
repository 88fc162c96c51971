#pragma once
// Coalesces layout requests into one pass over the windows on the next turn of the main run loop.
namespace ui::detail {
void scheduleLayoutPass();
// Lays out every window now (also what the scheduled pass runs).
void runLayoutPass();
}  // namespace ui::detail
