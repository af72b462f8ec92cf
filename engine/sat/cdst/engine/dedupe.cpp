// Duplicate binary clause removal over the binary watches.

#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/engine/internal.h"

namespace cdst {

namespace P = cdst::params;

// Scans the watches of one literal l at a time and marks the partner q of each live binary clause.
// Meeting q again reveals a duplicate, and meeting -q proves the unit l.
void InternalState::remove_duplicate_binaries() {
    if (!read_bool(P::deduplicate_use) || inconsistent || terminated_asynchronously(1)) return;
    if (watches.empty()) return;
    start_simplifying(profile_module::deduplicate, modes::deduplicate);
    ++simp.dedupe_calls;
    std::vector<int32_t>& marked = sort_scratch;
    for (int32_t x = 1; x <= max_var && !inconsistent; ++x) {
        if (var_flags[static_cast<size_t>(x)].status != status_active) continue;
        for (const int32_t l : {-x, x}) {
            if (inconsistent || values[l]) break;
            watch_list& ws = watch_of(l);
            marked.clear();
            bool implied = false;
            size_t j = 0;
            for (size_t i = 0; i < ws.size(); ++i) {
                const Watch w = ws[i];
                if (w.clause_size != 2) {
                    ws[j++] = w;
                    continue;
                }
                const int32_t q = w.blocking_literal;
                const int8_t m = marks[static_cast<size_t>(lit_var(q))];
                if (m == lit_sign(q)) {
                    // A duplicate: the irredundant copy survives.
                    if (!w.clause->garbage()) {
                        Clause* removed = w.clause;
                        // An irredundant w takes over the slot of the copy kept earlier, and that
                        // copy is removed instead. The surviving clause thus stays in the part of
                        // the formula that must be preserved.
                        if (!w.clause->redundant()) {
                            for (size_t k = 0; k < j; ++k) {
                                if (ws[k].clause_size != 2 || ws[k].blocking_literal != q || ws[k].clause->garbage())
                                    continue;
                                removed = ws[k].clause;
                                ws[k] = w;
                                break;
                            }
                        }
                        ++simp.duplicates;
                        mark_garbage(removed);
                    }
                    continue;
                }
                // The clauses (l or q) and (l or -q) resolve to l: (3 or 7) with (3 or -7) gives
                // the unit 3. The chain cites this clause and the live partner found among the
                // watches kept so far.
                if (m == -lit_sign(q)) {
                    if (lrat_chains()) {
                        lrat_chain.push_back(w.clause->id);
                        for (size_t k = 0; k < j; ++k) {
                            if (ws[k].clause_size == 2 && ws[k].blocking_literal == -q && !ws[k].clause->garbage()) {
                                lrat_chain.push_back(ws[k].clause->id);
                                break;
                            }
                        }
                    }
                    implied = true;
                    j = 0;
                    break;
                }
                ws[j++] = w;
                // A garbage binary keeps its watch but leaves no mark, otherwise a live clause
                // could be dropped as its duplicate.
                if (!w.clause->garbage()) {
                    marks[static_cast<size_t>(lit_var(q))] = static_cast<int8_t>(lit_sign(q));
                    marked.push_back(q);
                }
            }
            // l is about to become true, which satisfies every clause watched here, so the whole
            // list is released.
            if (implied) watch_list().swap(ws);
            else ws.resize(j);
            // marks is shared scratch space and must be zero again before the next literal is
            // scanned or assign_root_unit runs.
            for (const int32_t q : marked) marks[static_cast<size_t>(lit_var(q))] = 0;
            marked.clear();
            if (implied) {
                ++simp.dedupe_units;
                assign_root_unit(l);
                break;
            }
        }
    }
    stop_simplifying(profile_module::deduplicate, modes::deduplicate);
    print_progress_line('2');
}

}  // namespace cdst
