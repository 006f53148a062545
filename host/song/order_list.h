// Where a row of the song lies in its order list. A song longer than one pass through
// the list plays it again from its start, so rows and steps count on through the repeats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/song/song.h"

namespace host {

struct OrderPlace {
    int64_t pass = 0;       // passes through the whole list before this one
    size_t step = 0;        // the entry of the list (Song::order) the row plays in
    int64_t rowInStep = 0;  // from 0
};

class OrderList {
public:
    explicit OrderList(const OrderSteps& steps);

    // Rows of one pass through the list; 0 when no step has a row.
    int64_t PassRows() const { return passRows_; }
    int64_t StepCount() const { return static_cast<int64_t>(stepStarts_.size()); }

    // Where row (from 0) plays. PassRows() must be above 0.
    OrderPlace Locate(int64_t row) const;
    // First row of step, counted from the song's start: steps beyond the list continue
    // into its repeats. 0 for an empty list.
    int64_t StepStartRow(int64_t step) const;

private:
    std::vector<int64_t> stepStarts_;  // first row of each step within a pass
    int64_t passRows_ = 0;
};

}  // namespace host
