/*
 * Runs the fuzz entry table through the shared corpus replayer as one ordinary test.
 */
#include "corpus_replay.hpp"
#include "entries.hpp"

TEST(FuzzCorpus, EveryKeptInputRunsThroughItsParser) { testsupport::replay_corpus("velmora", velmora::fuzz::kEntries); }
