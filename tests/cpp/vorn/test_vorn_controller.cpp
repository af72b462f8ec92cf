// VORN keeps a parallel-MIP controller from init_memory on; making it starts no thread.
// The algorithm's refusals when its parts are missing or cannot be made.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "framework/thread_manager.h"
#include "lp/formats/lp_parser_system.h"
#include "lp/linh/pmip/pm_controller.h"
#include "lp/vorn/vorn_algorithm.h"
#include "math/sparse_matrix.h"
#include "support/log_capture.h"

namespace {

// Allocation faults for this binary's tests, on the thread that sets them:
// the next allocation of exactly fail_size bytes throws; while recording, the
// size of the next allocation is kept. Idle, every form goes straight to
// malloc/free.
thread_local size_t fail_size = 0;
thread_local bool recording = false;
thread_local size_t recorded = 0;

void* allocate(size_t n) {
    if (recording) {
        recording = false;
        recorded = n;
    }
    if (fail_size != 0 && fail_size == n) {
        fail_size = 0;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

void* allocate_nothrow(size_t n) noexcept {
    try {
        return allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocate_nothrow(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocate_nothrow(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

bool has(const std::vector<std::string>& msgs, const std::string& text) {
    for (const auto& m : msgs)
        if (m == text) return true;
    return false;
}

TEST(VornAlgorithm, InitMemoryMakesAControllerAndStartsNothing) {
    bh::testing::log_capture log;
    bh::vorn::vorn_algorithm_impl impl;
    EXPECT_FALSE(impl.get_pmip_controller());
    auto* tm = bh::threads::current_thread_manager();
    const size_t before = tm->thread_count();
    ASSERT_TRUE(impl.init_memory());
    auto first = impl.get_pmip_controller();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->get_scheduler());
    EXPECT_TRUE(first->get_scheduler()->nodes.empty());
    EXPECT_EQ(tm->thread_count(), before);
    ASSERT_TRUE(impl.init_memory());
    EXPECT_NE(impl.get_pmip_controller(), first) << "a second init_memory replaces it";
}

// A run without init_memory has no solver and ends with an error.
TEST(VornAlgorithm, RunWithoutSolverIsAnError) {
    bh::testing::log_capture log;
    bh::vorn::vorn_algorithm_impl impl;
    EXPECT_EQ(impl.app_main(), static_cast<int>(bh::result_status::error));
    EXPECT_TRUE(has(log.messages(bh::logs::error), "Simplex solver is missing!"));
}

// The parser system that cannot be allocated is named and init_memory fails
// before anything else is made; the next call, with memory, succeeds.
TEST(VornAlgorithm, ParserSystemThatCannotBeAllocatedIsReported) {
    bh::testing::log_capture log;
    recording = true;
    auto probe = std::make_shared<bh::vorn::lp_parser_system>();
    ASSERT_FALSE(recording);
    probe.reset();
    bh::vorn::vorn_algorithm_impl impl;
    fail_size = recorded;
    const bool made = impl.init_memory();
    const bool spent = fail_size == 0;
    fail_size = 0;
    ASSERT_TRUE(spent);
    EXPECT_FALSE(made);
    EXPECT_TRUE(has(log.messages(bh::logs::error), "Memory allocation error for <LP parser system>!"));
    EXPECT_FALSE(impl.get_pmip_controller());
    EXPECT_FALSE(impl.get_simplex_solver());
    ASSERT_TRUE(impl.init_memory());
    EXPECT_TRUE(impl.get_simplex_solver());
}

// An add that runs out of memory part way leaves counters and rows that
// follow the columns, and a later add completes it.
TEST(VornSparseMatrix, AddThatCannotAllocateLeavesRowsReadingTheColumns) {
    using matrix = bh::math::sparse_matrix_t<double>;
    matrix a, b;
    ASSERT_TRUE(a.init(8, 5, 2));
    ASSERT_TRUE(b.init(8, 5, 2));
    a.set(0, 0, 1.0);
    a.set(2, 1, 5.0);
    a.set(3, 1, 6.0);
    b.set(1, 0, 3.0);
    for (size_t r : {0, 1, 4}) b.set(r, 1, 4.0);
    b.set(2, 1, 1.0);
    // Column 0 takes its new cell; column 1 fails to grow from 2 to 5 cells.
    ASSERT_LT(a.get_column_cells(1).capacity(), 5u);
    fail_size = 5 * sizeof(matrix::cell_type);
    EXPECT_THROW(a.add_with(b, false), std::bad_alloc);
    const bool spent = fail_size == 0;
    fail_size = 0;
    ASSERT_TRUE(spent);
    auto rows_read_the_columns = [&] {
        EXPECT_EQ(a.get_cell_count(), a.calc_cell_count_by_columns());
        matrix::dense_type row;
        for (size_t r = 0; r < 5; ++r) {
            ASSERT_TRUE(a.get_row_data(r, row));
            for (size_t c = 0; c < 2; ++c) EXPECT_EQ(row[c], a.get(r, c)) << r << "," << c;
        }
    };
    rows_read_the_columns();
    EXPECT_EQ(a.get(1, 0), 3.0);
    ASSERT_TRUE(a.add_with(b, false));
    rows_read_the_columns();
    EXPECT_EQ(a.get(1, 0), 6.0);
    EXPECT_EQ(a.get(0, 1), 4.0);
    EXPECT_EQ(a.get(3, 1), 6.0);
    EXPECT_EQ(a.get_cell_count(), 7u);
}

// A row swap that cannot take its link lists changes nothing.
TEST(VornSparseMatrix, RowSwapThatCannotAllocateChangesNothing) {
    using matrix = bh::math::sparse_matrix_t<double>;
    matrix a;
    ASSERT_TRUE(a.init(8, 3, 3));
    for (size_t c = 0; c < 3; ++c) a.set(2, c, 1.0 + c);
    a.set(0, 1, 7.0);
    const matrix before(a);
    // The new row 0 gets a link for each of row 2's three cells.
    fail_size = 3 * sizeof(bh::math::mesh_link);
    EXPECT_THROW(a.swap_rows(0, 2), std::bad_alloc);
    const bool spent = fail_size == 0;
    fail_size = 0;
    ASSERT_TRUE(spent);
    matrix::dense_type row;
    for (size_t r = 0; r < 3; ++r) {
        ASSERT_TRUE(a.get_row_data(r, row));
        for (size_t c = 0; c < 3; ++c) EXPECT_EQ(row[c], before.get(r, c)) << r << "," << c;
    }
    ASSERT_TRUE(a.swap_rows(0, 2));
    ASSERT_TRUE(a.get_row_data(0, row));
    EXPECT_EQ(row[2], 3.0);
    EXPECT_EQ(a.get(2, 1), 7.0);
}

}  // namespace
