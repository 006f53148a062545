/*
 * Sums the steps' row counts once into the first row of each step, so that a row is found by
 * binary search and a step's start by plain indexing.
 */
#include "host/song/order_list.h"

#include <algorithm>

namespace host {

OrderList::OrderList(const OrderSteps& steps) {
    stepStarts_.reserve(steps.size());
    for (size_t step = 0; step < steps.size(); ++step) {
        stepStarts_.push_back(passRows_);
        passRows_ += steps[step].rowCount;
    }
}

OrderPlace OrderList::Locate(int64_t row) const {
    OrderPlace place;
    place.pass = row / passRows_;
    const int64_t inPass = row % passRows_;
    // The last step starting at or before the row: steps without rows are passed over.
    const auto next = std::upper_bound(stepStarts_.begin(), stepStarts_.end(), inPass);
    // Steps of 4, 0 and 8 rows start at 0, 4 and 4, so row 4 lands in step 2.
    place.step = static_cast<size_t>(next - stepStarts_.begin()) - 1;
    place.rowInStep = inPass - stepStarts_[place.step];
    return place;
}

int64_t OrderList::StepStartRow(int64_t step) const {
    if (stepStarts_.empty()) return 0;
    const int64_t count = StepCount();
    return step / count * passRows_ + stepStarts_[static_cast<size_t>(step % count)];
}

}  // namespace host
