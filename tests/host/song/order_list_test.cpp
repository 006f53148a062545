// Where a row lies in the order list: steps without rows are passed over, and rows and
// steps beyond one pass continue into the list's repeats.
#include "host/song/order_list.h"

#include <gtest/gtest.h>

namespace host {
namespace {

// The steps carry row counts and no patterns, so only the row arithmetic is tested.
OrderSteps StepsOf(const std::vector<int64_t>& rowCounts) {
    OrderSteps steps;
    for (const int64_t rows : rowCounts) steps.Add({}, rows);
    return steps;
}

TEST(OrderList, LocatesRowsAndStepsThroughTheRepeats) {
    // Within a pass the steps start at rows 0, 4 and 4: the rowless step 1 shares its start with
    // step 2.
    const OrderList order(StepsOf({4, 0, 3}));
    EXPECT_EQ(order.PassRows(), 7);
    EXPECT_EQ(order.StepCount(), 3);
    struct Place {
        int64_t row, pass;
        size_t step;
        int64_t rowInStep;
    };
    // Row 20 is 2 * 7 + 6: pass 2, and 6 - 4 = 2 rows into step 2.
    for (const Place& p :
         {Place{0, 0, 0, 0}, Place{3, 0, 0, 3}, Place{4, 0, 2, 0}, Place{6, 0, 2, 2},
          Place{7, 1, 0, 0}, Place{11, 1, 2, 0}, Place{20, 2, 2, 2}}) {
        const OrderPlace place = order.Locate(p.row);
        EXPECT_EQ(place.pass, p.pass) << "row " << p.row;
        EXPECT_EQ(place.step, p.step) << "row " << p.row;
        EXPECT_EQ(place.rowInStep, p.rowInStep) << "row " << p.row;
    }
    // Step 8 is 2 * 3 + 2, so it starts at 2 * 7 + 4 = 18.
    const int64_t starts[][2] = {{0, 0}, {1, 4}, {2, 4}, {3, 7}, {4, 11}, {5, 11}, {8, 18}};
    for (const auto& [step, row] : starts) EXPECT_EQ(order.StepStartRow(step), row) << step;
}

TEST(OrderList, AListWithoutRowsStartsEveryStepAtRowZero) {
    // No steps, and steps without rows: both make the pass length 0, which cannot serve as a
    // divisor.
    for (const auto& counts : {std::vector<int64_t>{}, std::vector<int64_t>{0, 0}}) {
        const OrderList order(StepsOf(counts));
        EXPECT_EQ(order.PassRows(), 0);
        EXPECT_EQ(order.StepStartRow(0), 0);
        EXPECT_EQ(order.StepStartRow(5), 0);
    }
}

}  // namespace
}  // namespace host
