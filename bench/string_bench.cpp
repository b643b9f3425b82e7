// Shift-JIS string work of the script VM on mixed texts of 10 KB to 1 MB, beside
// the byte-wise std::string operation that does the same job without character
// rules; and the script formatter beside snprintf for the same conversions
// (goal: within 2x).
//
// Medians, Release, 10 KB .. 1 MB, ours / reference: first byte walks, then 64-byte
// block walks, now lead-byte runs (the byte search finds, the run before a match
// decides, one count over the text before it gives the index):
//   find:      530-610x std::string::find,   then 13-16x, now 7-9x
//   count:     68-73x strlen,                then 16-19x, now 9-11x
//   substring: 56-100x std::string::substr,  then 12-26x, now 7-14x
// The count is the floor of all three: SSE2 lead masks, the run add and a carry-save
// bit count are ~50 ALU operations per 64 bytes (18 GB/s at best here), where strlen
// and memchr run at 100-140 GB/s.
// Then an AVX2 path, chosen at run time (BM_OnSse2 keeps the SSE2 one): four
// stretches of a text walked side by side. Release, one core, same sitting, a
// loaded machine (medians of 5), 10 KB / 100 KB / 1 MB, before -> after:
//   count:     9.3x / 9.1x / 6.8x strlen       -> 4.9x / 4.5x / 3.6x
//   find:     11.8x / 9.1x / 7.0x find         -> 6.8x / 5.0x / 4.1x
//   substring: 10x / 14x / 12x substr          -> 7.1x / 8.7x / 5.6x
// (goal 3x: not reached; the lead masks alone take 60 % of the AVX2 walk).
// Then an AVX-512 level (BW, VBMI, GFNI, VPOPCNTDQ): eight blocks per step, each
// block's lead flags turned into a 64-bit lane by an affine bit transpose and a
// byte permute, the runs paired in the lanes with a fix-up for the carry; the
// walk also stops at a given byte, so S_LENGTH finds the NUL and find skips the
// text without the needle's first byte in the same pass. Release, taskset one
// core, a loaded machine, old and new binaries in turn, two rounds (CPU-time
// medians of 5), 10 KB / 100 KB / 1 MB, before -> after:
//   count:     3.3-4.3x / 4.0-5.0x / 3.4-3.7x  -> 2.5-2.9x / 2.4-2.7x / 1.8-1.9x
//   find:      5.5-6.0x / 4.4-4.7x / 3.6-4.0x  -> 3.2-3.5x / 2.2-2.3x / 1.6-1.9x
//   substring: 6.4-11x  / 8.7-9.9x / 5.2-5.6x  -> 5.6-7.1x / 6.1-6.7x / 3.5-3.9x
// What holds substring: it scans for the NUL, walks the whole text (the end
// index lies past the middle) and copies half, and the copy alone is the
// reference, so even a walk at 2x strlen leaves it near 4x. Find at 10 KB pays
// the walk's fixed cost beside a 80 ns std::string::find.
// Then the part's walk finds the NUL as it reaches it (the AVX-512 walk tests
// each group, the others check 4 KB stretches just before walking them), so
// S_GETPART no longer scans the whole text first. Release, taskset core 0, a
// loaded machine, old and new in turn, two rounds (medians of 5), 10 KB /
// 100 KB / 1 MB, before -> after:
//   substring: 512-595 ns / 3.19-3.20 us / 40.8-43.3 us
//           -> 482-484 ns / 2.57-2.62 us / 33.2-35.3 us
//   ratio:     5.6-7.3x / 5.2-6.1x / 4.9-5.2x  -> 6.8x / 5.1x / 4.6-4.7x substr
//   (substr itself swung 70-107 ns at 10 KB between runs); find unchanged,
//   3.4-3.9x / 2.2-2.9x / 2.2-2.6x.
// Still short of 3x: the walk over the text to the end index runs at about
// 20 GB/s where substr copies half the text at 70-140 GB/s; with the scan gone
// the walk is all that is left, so the next step is a faster walk, not less work.
// Then the walk to an index sizes its steps by the bytes per character walked so
// far (a step that passes the index is taken back), where every step had been at
// most as many bytes as characters were left, so the last stretch of a walk took
// many short steps; and the group walk's NUL stop drops the xor a general stop
// byte needs. Release, cores 0-1 under the bench lock, old and new in turn, two
// rounds (medians of 5; the second round ran 20-40 % slower throughout), 10 KB /
// 100 KB / 1 MB, before -> after:
//   substring: 497-686 ns / 2.85-3.79 us / 32.6-41.9 us
//           -> 420-631 ns / 2.44-3.58 us / 26.6-34.4 us
//   ratio:     5.6-6.7x / 5.2-5.4x / 2.5-2.7x  -> 4.4-7.8x / 3.6-6.3x / 1.8-2.4x substr
//   find:      3.7-4.0x / 2.4-3.2x / 2.0-2.5x  -> 3.3-4.6x / 2.3-3.0x / 2.2-2.8x
//   count:     2.8x / 2.4-2.5x / 1.3-1.9x      -> 2.7-2.8x / 2.2-2.6x / 1.7-1.8x
// The floor of this kernel is the count plus the copy: at 10 KB 195-240 ns and
// substr 70-120 ns, 3.5-3.8x substr, so the substring reaches 3x there only with a
// faster block walk.
// Then on the AVX-512 level the walk to a character index is one pass: whole
// groups of eight blocks while the index lies past them (a bound that needs no
// carry between groups), the group that holds it block by block with masked
// loads, the character picked by a bit deposit, where it had taken steps sized
// by a guess and taken back, each a call with its own start-up and tail; and the
// group's lead masks take one masked add per block and one byte transpose per
// group in place of an affine step and a byte permute per block. Release, cores
// 0-1 under the bench lock, a heavily loaded machine (load 10-30), old and new in
// turn, two rounds (CPU-time medians of 5), 10 KB / 100 KB / 1 MB, old -> new:
//   substring: 4.4-7.2x / 5.1-5.2x / 4.9-5.6x  -> 4.6-7.0x / 4.8-5.2x / 4.1-4.4x substr
//   find:      3.7-3.8x / 2.3-2.8x / 1.6-2.4x  -> 3.2-3.9x / 2.0-2.5x / 1.7-1.9x
// A quieter third pair of rounds, 10 KB / 100 KB:
//   substring: 5.1-5.3x / 4.9-5.5x  -> 3.9-4.2x / 5.2-5.6x substr (397-524 -> 330-333 ns)
//   find:      3.3-3.4x / 1.8-2.3x  -> 3.2-3.3x / 2.2-2.3x find
// So the one pass gains at 10 KB, where the steps' start-up costs counted; from
// 100 KB the group walk itself is the cost and is no faster (the count is
// unchanged: the group step is not bound by its permutes). Still short of 3x.
// Then S_GETPART copies the part once, from the source page into the new page,
// where it made a std::string first and copied that (BM_SjisSubstringPage, by
// string against from the page's bytes). Release, cores 0-1 under the bench lock,
// two rounds in one binary (medians of 5), 10 KB / 100 KB / 1 MB / 1 MiB:
//   whole step: 294-303 ns / 1.97-2.01 us / 26.1-31.7 us / 34.0-34.6 us
//            -> 209-215 ns / 1.44-1.49 us / 17.3-18.3 us / 18.5-20.3 us
//   ratio:      2.8-2.9x / 3.2-3.3x / 2.7x / 2.2x substr
// BM_SjisSubstring (the part as a std::string) is unchanged, 3.1-3.2x at 10 KB.
// Then every group of the walk to an index is counted exactly and the character
// is picked from the lanes of the group that holds it (no block-by-block walk
// through that group), groups the index lies 512 characters past are counted
// with no branch on their count, and the lead masks of a group are built by a
// shift and a ternary op per block in two chains, with no mask register, in place
// of a test and a masked add per block. Release, cores 0-1 under the bench lock,
// a loaded machine (load 5-20, one binary swung 50 % between runs), old and new in
// turn, two rounds (medians of 5), 10 KB / 100 KB / 1 MB / 1 MiB, old -> new:
//   substring: 4.2-6.0x / 4.2-5.5x / 4.2-4.6x / 3.4x -> 3.3-4.3x / 4.3x / 3.9-4.1x / 2.7-2.9x
//   find:      3.5-3.6x / 2.3x / 2.1-2.3x / 2.0-2.4x -> 2.6-3.3x / 1.7-2.2x / 1.7-2.4x / 1.7-2.3x
//   count:     2.8-2.9x / 2.4-3.2x / 1.7-2.3x / 1.7-1.9x -> 2.4-2.8x / 1.7-1.8x / 2.1-2.5x
//   / 2.0-2.1x
// Substring is still short of 3x: the walk over the whole text runs at 45-75 GB/s
// (about 50 vector ops per 512 bytes: table look-up, shift and ternary op and NUL
// minimum per block, transpose and pairing per group) where substr copies half
// the text at 80-160 GB/s.
// Then each block of a group looks up its own lead bit (eight tables, block k
// answering bit k) with the bytes under 0x80 masked out by their top bits, and two
// blocks join the group's rows by one ternary op, where every block had taken a
// shift and a ternary op: about 46 vector ops per 512 bytes in place of 52 (the
// NUL minimum per block, 8 of them, is what stays: without it the walk runs 20 %
// faster, but no single op tests more than one block for a zero byte). Release,
// cores 0-1 under the bench lock, a machine at load 10-18, old and new in turn,
// three and five rounds (CPU-time minimum / median of 15-25 runs), 10 KB / 100 KB /
// 1 MB, old -> new:
//   substring: 317-358 / 2211-2633 / 38.0-45.9 us (min)
//           -> 316-359 / 2335-2406 / 35.5-42.7 us  (medians 1 MB: 50-53 -> 44-46 us)
//   find:      158 / 1836 / 26.7 us  -> 170 / 1609 / 21.6 us (min)
//   count:     200 / 1877 / 26.7 us  -> 173 / 1612 / 22.2 us (min)
// So 10-20 % off find and count from 100 KB, 5-10 % off substring from 100 KB and
// nothing measurable at 10 KB, where the calls' fixed costs weigh; substring stays
// near 4.2x substr (74-76 ns / 500-560 ns / 7.5-8.7 us under this load).
// Against plain byte loops that treat every byte as a character (BM_ByteLoopCount,
// BM_ByteLoopSubstr), count is 0.5x and substring 0.2x.
// The count's block step with either bit count (BM_SjisCharCountBy, no -mpopcnt:
// byte lanes, or the compiler's popcount call) takes 56-63 us per MB; the byte walk
// it replaced (BM_SjisCharCountByteWalk) 400 us.
// Then, profiled (perf, Release), the group walk on this machine (Zen 5) was bound
// by its mask moves (one per block, about 0.7 cycles each, where a byte min or
// ternary op takes 0.25) and read every block twice (the compiler folded a second
// load into the NUL minimum). Now the lead look-up indexes by the byte less 0x80,
// saturated, which sends every byte up to 0x80 to the empty entry 0, so the top-bit
// mask goes; each block is read once; a NUL and a lane of lead bytes only leave by
// one branch; whole groups before the index are counted by their pairs (a lane's
// carry in and carry out cancel from lane to lane); and the last bytes of a text, or
// the group that holds its NUL, take one group step by masked loads where they took
// up to eight block steps. The group step alone, 100 KB in L2: 18-20 -> 14-15 cycles
// per 512 bytes (11-12 without the NUL minimum, about the L2 read rate). Release,
// cores 0-1 under the bench lock, a machine at load 9-15, old and new in turn, four
// rounds (CPU time, minimum / median of 28 runs), 10 KB / 100 KB / 1 MB / 1 MiB:
//   substring: 286/317 ns / 1916/2214 ns / 24.8/28.3 us / 26.3/30.1 us
//           -> 255/290 ns / 1519/1841 ns / 18.3/26.2 us / 20.3/28.3 us
//   substr:    66-67/73-80 ns / 482-487/553-576 ns / 6.7-6.9/8.4-8.5 us / 8.6-10.8/12.1-12.3 us
//   ratio (medians): 4.0-4.3x / 3.8-4.0x / 3.3-3.4x / 2.4-2.5x -> 3.6-4.0x / 3.2-3.3x / 3.1x / 2.3x
//   count:     152/173 ns / 1398/1583 ns / 15.4/19.9 us  -> 109/132 ns / 1089/1220 ns / 15.5/18.4
//   us find:      158/169 ns / 1409/1569 ns / 15.9/20.2 us  -> 125/141 ns / 1118/1369 ns
//   / 13.1/18.0 us
// Substring is still short of 3x at 10 KB and 100 KB: at 10 KB the calls' fixed
// costs (two walks, their last groups, the allocation and copy) are half the time;
// at 100 KB the walk reads 100 KB from L2 where substr copies half, and the NUL
// minimum (a byte op per block, the least any exact zero test takes) keeps the
// group step above the L2 read rate. The AVX2 path (no group walk to an index) is
// unchanged at 7-9x substr.
// Then the walk to an index resumes the next walk at the group that held the last
// character (its loads wait on no answer), walks runs of fewer than four groups one
// by one rather than counting them blind (each blind run ends in lane sums), starts
// whole groups on a cache line (a block step first), joins the NUL minimum two
// blocks at a time, and leaves a group by a mask-register test; a part as long as
// the bytes left runs to the end by a byte search. Release, cores 0-1 under the
// bench lock, a machine at load 2-5, old and new in turn, two rounds (minimum /
// median of 14 runs), 10 KB / 100 KB / 1 MB / 1 MiB:
//   substring: 238/276 ns / 1486/1825 ns / 18.0/21.2 us / 22.1/23.0 us
//           -> 234/270 ns / 1452/1728 ns / 17.6/20.3 us / 18.5/21.9 us
//   ratio (minima): 3.2x / 3.1x / 3.1x / 2.7x -> 3.0x / 3.0x / 3.1x / 2.9x substr
//   the walk alone (BM_SjisSubstringView): 137 ns / 960 ns / 11.0 us / 11.9 us
//   find, count: unchanged (within 4 %).
// In one binary with both (same process, interleaved), the walk alone gains 5-9 %
// from 100 KB and nothing at 10 KB. What holds substring at 3x: from 100 KB the
// walk runs at the count's speed (BM_SjisCharCount) and the copy is the reference
// itself, so the step is count plus substr; at 10 KB one walk to the end costs
// about 30 ns less than the two walks (start, then end), the fixed cost of the
// second walk's start and the first one's last groups.
// Then S_GETPART finds both ends in one walk (the search for the end goes on from
// the start's group), and the count and walk take each group's lead masks a group
// ahead of its pairs. Release, cores 0-1 under the bench lock, a machine at heavy
// load, old (before both) and new in turn, six rounds (minimum / median of 18),
// 10 KB / 100 KB / 1 MB / 1 MiB, each ratio against substr in the same process:
//   ratio:     3.5/3.3x / 3.6/3.7x / 3.0/3.1x / 2.1/1.9x
//           -> 3.0/2.9x / 2.9/3.3x / 3.0/2.9x / 2.1/2.1x substr
//   the walk alone: 183 ns / 1338 ns / 14.3 us / 14.8 us -> 109 ns / 859 ns / 9.5 us / 10.3 us
//   find: unchanged (-12 % to +3 %); count: 131 ns / 1.32 us / 15.0 us -> 100 ns / 918 ns / 9.8 us
// The one walk alone, against the two walks: 135 -> 113 ns at 10 KB, level from
// 100 KB. What bounds the group step: not a chain from group to group (counting
// two halves of a text as two interleaved chains runs at the speed of one, four
// slower); by leaving parts out, the look-ups (loads, index, permutes, joins)
// take 1.7 ns a group at 10 KB, the transpose 0.1 ns, the pairs after them
// 1.8 ns: each group's loads-to-pairs chain is long enough that the scheduler
// fills, which taking the masks a group ahead eases (8 % in that model).
// Then the count's group step carries 0 or 1 from lane to lane (a logical shift in
// place of an arithmetic one) and adds that carry to the lead mask: lead &
// ~(lead + carry) is the first run under a carry, so the pairs with that run
// flipped count the lane in one ternary op and one bit count, where a test, a
// masked subtract and the lead mask plus one had stood; a lane of lead bytes only
// is one compare. 11 vector ops after the masks in place of 13. Release, cores 0-1
// under the bench lock, old and new in turn (medians of 7), 10 KB / 100 KB / 1 MB /
// 1 MiB, two rounds:
//   count: 93.6-132 ns / 871-1172 ns / 10.6-14.4 us / 12.2-15.3 us
//       -> 87.9-89.0 ns / 809-831 ns / 10.1-10.2 us / 10.9 us
//   find:  level to 25 % faster from 100 KB; substring (no count step) unchanged.
// The same tail in the walk to an index (its counted groups and starts) measured
// no faster for substring and was left out.
// Then S_GETPART copies the part as the walk reads it: from the group after the
// one that holds the part's start, every block the walk loads is also stored into
// the new page (sized for two bytes a character), a line at a time: two blocks
// joined by one byte permute, so no store crosses a line (unaligned stores had
// measured slower than the copy after the walk). The rest of the start's group
// and the last short group are copied after the walk. A 10 KB step under perf had
// spent 2/3 in the walk, 1/4 in the copy and under 1/10 in the page and its
// checks. In one process, against the copy after the walk
// (BM_SjisSubstringPageAfterWalk), three runs (medians of 9, two with the
// repetitions interleaved), 10 KB / 100 KB / 1 MB / 1 MiB:
//   whole step: 178-257 ns / 1366-1837 ns / 17.0-20.8 us / 21.4-22.3 us
//            -> 176-254 ns / 1251-1634 ns / 16.7-19.8 us / 18.7-20.1 us
// (level to 5 % off at 10 KB, 8-11 % at 100 KB, 2-5 % at 1 MB, 10-15 % at 1 MiB). Old and
// new binaries in turn, six rounds (medians of 7), against substr in the same
// process: 1.8-2.8x / 2.4-3.2x / 1.3-3.1x / 1.9-2.5x -> 2.2-2.9x / 2.5-3.3x /
// 2.4-3.0x / 1.8-2.4x, the machine's swing between runs (substr 61-98 ns at
// 10 KB) larger than the gain. Find and count (no code changed) moved within that
// swing. What is left at 10 KB: the walk to both ends costs 1.4-1.5x a whole count
// (fixed costs: the groups walked one by one near each index, the picks, the first
// and last short steps).
// Then, profiled (perf sampling, cores 0-1, the 10 KB step): 85 % in the walk; the
// page, its checks and the entry 9 %, the library copy of the part's first and last
// bytes 2 %. Of the walk's samples, 45 % fall in the groups counted blind before the
// part's start, 30 % in the groups copied as they are read, 13 % in the groups
// walked one by one near each index and the picks, the rest in the first block
// step and the last short group. Three changes measured level or worse and were
// left out (Release, old and new in turn, the order alternating, 6-8 rounds of 7
// runs, minimum / lower quartile / median):
//   the part's blocks stored wherever they fall (across lines), no permute: 10 KB
//   155/166/174 ns against 158/167/175, 100 KB 1-9 % slower; the same chosen by
//   the part's size (blocks under 16 KiB, lines from there) level at both;
//   no block step to a cache line before a walk of under 32 KiB: the walk alone
//   5 % faster at 10 KB (124/128/131 ns against 131/135/138), the whole step level
//   (153/168/172 against 159/163/173);
//   groups counted blind from two groups ahead in place of four: level to 5 % slower.
// The step stands at 2.4x substr at 10 KB (175 / 73 ns) and 2.5x at 100 KB (1185 /
// 481 ns) in a quiet sitting, 2.1-2.9x and 1.9-2.9x in loaded ones (substr itself
// swinging 63-105 ns at 10 KB). At 100 KB it is the walk at the count's speed plus
// the stores of the 50 KB part (about 270 ns, where substr's whole copy takes 460,
// and in no other form measured cheaper), so what is left is a faster group step.
// The copying group step ran short of vector registers (sixteen look-up tables, one
// kept on the stack, blocks spilled, the 0x80 constant rebuilt each group). Two
// tables answering a pair's bits 6 and 7, the pairs before moved down two bits,
// free them all (no vector spill left in the walk) for three shifts a group, and
// measured level (old and new in turn, 3 rounds of 7 runs, medians): 10 KB
// 257/174/177 ns against 182/187/178, 100 KB 1604/1167/1193 against 1167/1245/1179,
// the walk alone and the count level to 8 % slower; the same only where the walk
// copies, the rest with sixteen tables, level. Left out.
// Then every path this processor has, forced (BM_OnAvx2, BM_OnSse2: find, count,
// the walk alone, substring and the part page), after the AVX2 and plain walks
// had taken lead bytes in three vector steps, paired four stretches side by side
// and gone to the block that holds an index in one call. Release, cores 0-1 under
// the bench lock, a machine at load 11-16 (medians of 7), 10 KB / 100 KB / 1 MB,
// ours / the reference in the same run (walk, substring and part page against
// substr):
//   AVX-512: find 1.84x / 1.25x / 1.20x, count 1.35x / 1.30x / 1.11x,
//            walk 2.1x / 2.1x / 1.9x, substring 3.2x / 3.1x / 3.0x, part page 2.6x / 2.8x / 2.8x
//   AVX2:    find 4.5x / 3.0x / 2.5x, count 3.5x / 3.1x / 2.4x,
//            walk 4.4x / 4.9x / 3.3x, substring 5.7x / 5.9x / 4.7x, part page 5.3x / 6.1x / 4.3x
//   SSE2:    find 9.3x / 6.6x / 5.2x, count 6.9x / 7.0x / 6.8x,
//            walk 8.3x / 11x / 10x, substring 8.9x / 12x / 13x, part page 8.8x / 12x / 12x
// The references are this machine's library (AVX-512 strlen, memchr, memcpy). With
// the library held to the same level (GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX512F,...
// and for SSE2 also -AVX2,-AVX,-AVX_Fast_Unaligned_Load,-ERMS,...), as on a processor
// of that level: AVX2 unchanged (its strlen is no slower here), SSE2 find 4.2x /
// 4.1x / 3.8x, count 4.9x / 4.1x / 3.5x, substring 6.7x / 7.4x / 6.3x. What bounds
// them: lead masks, the NUL test and the movemasks alone take 1.9 cycles a block on
// AVX2 (a kernel of just those), the pairs and their count two more; the whole step
// runs at 5-6 instructions a cycle, so moving work between the vector and the
// general registers changes nothing (pairs in general registers, four stretches,
// measured level), nor does a carry chain of one step in place of seven (level);
// and substring is a walk over the whole text plus the copy that is the reference.
// Tried and left out: the lead masks stored as halves and read as one vector (2x
// slower: the load waits on the stores, on the carry chain), two blocks as one
// 128-bit pair step (15 % slower).
// Then S_FIND asked for the end between windows of a megabyte, one memmem a window,
// and glibc prepares a needle of over 256 bytes again at every call (the rows forced
// to kMemmem keep that way). Now such a needle is prepared once and a two-way search
// goes on from window to window; shorter ones stay on memmem (memchr for one byte).
// Instructions of one search of 32 MiB (callgrind, Release, valgrind's AVX2 level), the
// tree before the windows / with them / now:
//   2 bytes:  277,051,975 / 277,054,217 / 277,054,700 (the 32 asks and calls)
//   32 KiB:    21,049,784 /  55,759,388 /  19,620,825
//   512 KiB:   39,768,504 / 594,833,948 /  37,848,025
//   2 MiB:     99,668,408 / 1,209,770,500 / 96,175,065
// Release, a machine at load 30 (one run each), FindCharIndex (a count of the 32 MiB
// included) / memmem windows / two-way / one memmem of the whole text, no rule:
//   2 bytes: 24.6 / 22.1 / 68.9 / 21.3 ms;  32 KiB: 7.3 / 8.8 / 6.8 / 5.1 ms;
//   512 KiB: 8.4 / 36.1 / 7.9 / 6.1 ms;     2 MiB: 10.9 / 117 / 11.1 / 8.8 ms.
// Up to 256 bytes memmem's hashed skip beats the two-way search's byte skip: 2-4x on
// random text of 16 or 4 letters (256 bytes: 2.1 against 7.9 ms, 8.4 against 36 ms).
// std::boyer_moore_horspool_searcher costs the product of the lengths ("baa…a" of
// 32 KiB in 32 MiB of "a": over two minutes, the two-way search 22 ms), and libstdc++'s
// std::boyer_moore_searcher took 7.3 s for a needle of 512 KiB, 83 s for 2 MiB.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "platform/cpu.h"
#include "platform/sjis.h"
#include "vm/exec/instructions/script_format.h"
#include "vm/exec/instructions/string_ops.h"
#include "vm/memory/memory_manager.h"
#include "vm/memory/sjis_text_blocks.h"
#include "vm/program/script_program.h"

namespace {

using namespace trov3vm;

class BenchHost final : public IPageHost {
 public:
  const CScriptProgram& Program() const override { return program; }
  bool RunMethod(int32_t, int32_t) override { return true; }
  CScriptProgram program;
};

// Roughly half two-byte characters, half ASCII, as script texts are.
std::string MixedText(size_t bytes) {
  static const std::string_view kSample = "\x82\xa0\x82\xa2 score=42 \x8a\xbf\x8e\x9a text ";
  std::string text;
  text.reserve(bytes + kSample.size());
  while (text.size() < bytes) text += kSample;
  text.resize(bytes);
  if (platform::sjis::IsLeadByte(static_cast<uint8_t>(text.back()))) text.back() = ' ';
  return text;
}

// The needle sits at the very end: the whole text is walked.
constexpr std::string_view kNeedle = "#end";

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_SjisFind(benchmark::State& state) {
  const std::string hay = MixedText(static_cast<size_t>(state.range(0))) + std::string(kNeedle);
  for (auto _ : state) benchmark::DoNotOptimize(FindCharIndex(hay, kNeedle));
  SetBytes(state);
}
void BM_StdStringFind(benchmark::State& state) {
  const std::string hay = MixedText(static_cast<size_t>(state.range(0))) + std::string(kNeedle);
  for (auto _ : state) benchmark::DoNotOptimize(hay.find(kNeedle));
  SetBytes(state);
}

// The search's worst case: "aaa…a" for "aa…ab" of half its length, where trying each
// place byte by byte (std::string::find, and S_FIND before) costs the product of the
// lengths.
std::string Repetitive(int64_t bytes) {
  return std::string(static_cast<size_t>(bytes), 'a');
}
std::string RepetitiveNeedle(int64_t bytes) {
  return std::string(static_cast<size_t>(bytes / 2), 'a') + "b";
}
void BM_SjisFindRepetitive(benchmark::State& state) {
  const std::string hay = Repetitive(state.range(0));
  const std::string needle = RepetitiveNeedle(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(FindCharIndex(hay, needle));
  SetBytes(state);
}
void BM_StdStringFindRepetitive(benchmark::State& state) {
  const std::string hay = Repetitive(state.range(0));
  const std::string needle = RepetitiveNeedle(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(hay.find(needle));
  SetBytes(state);
}

// S_FIND of a long needle in 32 MiB: the text, then the needle (script text too, then a
// "#" the text lacks), so the whole text is searched. By the path the needle's length
// chooses, by each path forced, and one memmem over the whole text (the search before
// it asked for the end, without the character rule).
constexpr size_t kLongHaystack = size_t{32} << 20;
std::string LongNeedle(int64_t bytes) {
  return MixedText(static_cast<size_t>(bytes) - 1) + "#";
}
void SetLongHaystackBytes(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLongHaystack));
}
void BM_SjisFindLongNeedle(benchmark::State& state) {
  const std::string needle = LongNeedle(state.range(0));
  const std::string hay = MixedText(kLongHaystack) + needle;
  // S_FIND always passes its ask.
  const std::function<bool()> stop = [] { return false; };
  for (auto _ : state) benchmark::DoNotOptimize(FindCharIndex(hay, needle, stop));
  SetLongHaystackBytes(state);
}
template <ByteSearchPath kPath>
void BM_SjisFindLongNeedleBy(benchmark::State& state) {
  const std::string needle = LongNeedle(state.range(0));
  const std::string hay = MixedText(kLongHaystack) + needle;
  const std::function<bool()> stop = [] { return false; };
  for (auto _ : state) benchmark::DoNotOptimize(FindCharIndexBy(kPath, hay, needle, stop));
  SetLongHaystackBytes(state);
}
void BM_MemmemWholeLongNeedle(benchmark::State& state) {
  const std::string needle = LongNeedle(state.range(0));
  const std::string hay = MixedText(kLongHaystack) + needle;
  for (auto _ : state) {
    benchmark::DoNotOptimize(::memmem(hay.data(), hay.size(), needle.data(), needle.size()));
  }
  SetLongHaystackBytes(state);
}

void BM_SjisCompare(benchmark::State& state) {
  const std::string a = MixedText(static_cast<size_t>(state.range(0)));
  const std::string b = a.substr(0, a.size() - 1) + "~";
  for (auto _ : state) benchmark::DoNotOptimize(CompareScriptTexts(a, b));
  SetBytes(state);
}
void BM_StdStringCompare(benchmark::State& state) {
  const std::string a = MixedText(static_cast<size_t>(state.range(0)));
  const std::string b = a.substr(0, a.size() - 1) + "~";
  for (auto _ : state) benchmark::DoNotOptimize(a.compare(b));
  SetBytes(state);
}

// The count a step at a time: what the fast count must answer.
size_t ByteWalkCount(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); at += platform::sjis::CharLength(text, at)) ++count;
  return count;
}

// S_LENGTH counts characters; the byte-wise answer is the length itself, so the
// comparison is a byte count by walking (strlen). A wrong count is no figure.
void BM_SjisCharCount(benchmark::State& state) {
  BenchHost host;
  CMemoryFrameManager memory(host);
  const std::string text = MixedText(static_cast<size_t>(state.range(0)));
  const int32_t page = memory.NewStringPage(text);
  const VMPage* record = memory.GetPage(page);
  if (static_cast<size_t>(record->GetCharCount()) != ByteWalkCount(text)) {
    state.SkipWithError("the count differs from the byte walk");
  }
  for (auto _ : state) benchmark::DoNotOptimize(record->GetCharCount());
  SetBytes(state);
}

// The count's block step with each of its bit counts (the build takes one), and
// the byte walk it replaced.
template <class Total>
void BM_SjisCharCountBy(benchmark::State& state) {
  const std::string text = MixedText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(sjis_text::blocks::CountChars<Total>(text));
  SetBytes(state);
}
void BM_SjisCharCountByteWalk(benchmark::State& state) {
  const std::string text = MixedText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ByteWalkCount(text));
  SetBytes(state);
}

void BM_ByteCount(benchmark::State& state) {
  const std::string text = MixedText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(std::char_traits<char>::length(text.c_str()));
  SetBytes(state);
}

// The same two jobs as plain byte loops, with no character rule: every byte is a
// character. These are the loops the character work is held to (strlen and substr
// above are the library's own, vectorised beyond what the loop compiles to).
void BM_ByteLoopCount(benchmark::State& state) {
  const std::string text = MixedText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    size_t count = 0;
    for (const char c : text) count += c != 0 ? 1 : 0;
    benchmark::DoNotOptimize(count);
  }
  SetBytes(state);
}
void BM_ByteLoopSubstr(benchmark::State& state) {
  const std::string text = MixedText(static_cast<size_t>(state.range(0)));
  const size_t half = text.size() / 2;
  for (auto _ : state) {
    std::string part;
    for (size_t k = half; k < text.size() && text[k] != 0; ++k) part.push_back(text[k]);
    benchmark::DoNotOptimize(part.data());
  }
  SetBytes(state);
}

// A string page of the mixed text and its character count's half.
struct MixedTextPage {
  explicit MixedTextPage(size_t bytes)
      : record(memory.GetPage(memory.NewStringPage(MixedText(bytes)))),
        half(record->GetCharCount() / 2) {}
  BenchHost host;
  CMemoryFrameManager memory{host};
  const VMPage* record;
  int32_t half;
};

// S_GETPART of the second half, by characters against by bytes.
void BM_SjisSubstring(benchmark::State& state) {
  const MixedTextPage text(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(text.record->GetSubstring(text.half, text.half));
  SetBytes(state);
}
// The walk alone: the part's bytes found, none copied.
void BM_SjisSubstringView(benchmark::State& state) {
  const MixedTextPage text(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.record->GetSubstringView(text.half, text.half));
  }
  SetBytes(state);
}
// S_GETPART's whole step, the part made a page of its own: copied as the walk
// reads it, beside by way of a std::string (two allocations, two copies).
template <bool byString>
void BM_SjisSubstringPage(benchmark::State& state) {
  MixedTextPage text(static_cast<size_t>(state.range(0)));
  const int32_t half = text.half;
  for (auto _ : state) {
    const int32_t part = byString ? text.memory.NewStringPage(text.record->GetSubstring(half, half))
                                  : text.memory.NewSubstringPage(*text.record, half, half);
    benchmark::DoNotOptimize(part);
    text.memory.ReleasePage(part);
  }
  SetBytes(state);
}
// The same, the part copied from the source page's bytes after the walk.
void BM_SjisSubstringPageAfterWalk(benchmark::State& state) {
  MixedTextPage text(static_cast<size_t>(state.range(0)));
  const int32_t half = text.half;
  for (auto _ : state) {
    const int32_t part = text.memory.NewStringPage(text.record->GetSubstringView(half, half));
    benchmark::DoNotOptimize(part);
    text.memory.ReleasePage(part);
  }
  SetBytes(state);
}
void BM_StdStringSubstr(benchmark::State& state) {
  const std::string text = MixedText(static_cast<size_t>(state.range(0)));
  const size_t half = text.size() / 2;
  for (auto _ : state) benchmark::DoNotOptimize(text.substr(half, half));
  SetBytes(state);
}

// The same on a lower path than the processor's best (SSE2, AVX2).
void OnLevel(platform::SimdLevel level, void (*bench)(benchmark::State&), benchmark::State& state) {
  if (platform::UseSimdLevel(level) != level) state.SkipWithError("the processor lacks this path");
  bench(state);
  platform::UseSimdLevel(platform::BestSimdLevel());
}
template <void (*Bench)(benchmark::State&)>
void BM_OnSse2(benchmark::State& state) {
  OnLevel(platform::SimdLevel::kSse2, Bench, state);
}
template <void (*Bench)(benchmark::State&)>
void BM_OnAvx2(benchmark::State& state) {
  OnLevel(platform::SimdLevel::kAvx2, Bench, state);
}

#define ZORNA_TEXT_SIZES ->RangeMultiplier(10)->Range(10 << 10, 1 << 20)
BENCHMARK(BM_SjisFind) ZORNA_TEXT_SIZES;
BENCHMARK(BM_StdStringFind) ZORNA_TEXT_SIZES;
BENCHMARK(BM_SjisFindRepetitive)->Arg(1 << 16);
BENCHMARK(BM_StdStringFindRepetitive)->Arg(1 << 16);
#define ZORNA_LONG_NEEDLES ->Arg(2)->Arg(32 << 10)->Arg(512 << 10)->Arg(2 << 20)
BENCHMARK(BM_SjisFindLongNeedle) ZORNA_LONG_NEEDLES;
BENCHMARK(BM_SjisFindLongNeedleBy<ByteSearchPath::kMemmem>) ZORNA_LONG_NEEDLES;
BENCHMARK(BM_SjisFindLongNeedleBy<ByteSearchPath::kTwoWay>) ZORNA_LONG_NEEDLES;
BENCHMARK(BM_MemmemWholeLongNeedle) ZORNA_LONG_NEEDLES;
BENCHMARK(BM_SjisCompare) ZORNA_TEXT_SIZES;
BENCHMARK(BM_StdStringCompare) ZORNA_TEXT_SIZES;
BENCHMARK(BM_SjisCharCount) ZORNA_TEXT_SIZES;
BENCHMARK(BM_SjisCharCountBy<sjis_text::blocks::CLaneTotal>) ZORNA_TEXT_SIZES;
BENCHMARK(BM_SjisCharCountBy<sjis_text::blocks::CPopcountTotal>) ZORNA_TEXT_SIZES;
BENCHMARK(BM_SjisCharCountByteWalk) ZORNA_TEXT_SIZES;
BENCHMARK(BM_ByteCount) ZORNA_TEXT_SIZES;
BENCHMARK(BM_ByteLoopCount) ZORNA_TEXT_SIZES;
BENCHMARK(BM_SjisSubstring) ZORNA_TEXT_SIZES;
BENCHMARK(BM_SjisSubstringView) ZORNA_TEXT_SIZES;
BENCHMARK(BM_SjisSubstringPage<false>) ZORNA_TEXT_SIZES;
BENCHMARK(BM_SjisSubstringPage<true>) ZORNA_TEXT_SIZES;
BENCHMARK(BM_SjisSubstringPageAfterWalk) ZORNA_TEXT_SIZES;
BENCHMARK(BM_StdStringSubstr) ZORNA_TEXT_SIZES;
BENCHMARK(BM_ByteLoopSubstr) ZORNA_TEXT_SIZES;
BENCHMARK(BM_OnSse2<BM_SjisFind>) ZORNA_TEXT_SIZES;
BENCHMARK(BM_OnSse2<BM_SjisCharCount>) ZORNA_TEXT_SIZES;
BENCHMARK(BM_OnSse2<BM_SjisSubstring>) ZORNA_TEXT_SIZES;
BENCHMARK(BM_OnSse2<BM_SjisSubstringView>) ZORNA_TEXT_SIZES;
BENCHMARK(BM_OnSse2<BM_SjisSubstringPage<false>>) ZORNA_TEXT_SIZES;
// The AVX2 path only where the processor has it: a benchmark that cannot run is left
// out, since one run of every benchmark counts a skip as a failure. The names are the
// ones BENCHMARK gives.
#define ZORNA_ON_AVX2(bench)                                                     \
  (platform::BestSimdLevel() >= platform::SimdLevel::kAvx2                       \
       ? benchmark::RegisterBenchmark("BM_OnAvx2<" #bench ">", BM_OnAvx2<bench>) \
       : nullptr)
const bool kAvx2Registered = [] {
  const auto sizes = [](benchmark::internal::Benchmark* b) {
    if (b != nullptr) b->RangeMultiplier(10)->Range(10 << 10, 1 << 20);
  };
  sizes(ZORNA_ON_AVX2(BM_SjisFind));
  sizes(ZORNA_ON_AVX2(BM_SjisCharCount));
  sizes(ZORNA_ON_AVX2(BM_SjisSubstring));
  sizes(ZORNA_ON_AVX2(BM_SjisSubstringView));
  sizes(ZORNA_ON_AVX2(BM_SjisSubstringPage<false>));
  return true;
}();
// Script texts are mostly short: a walk there is its first and last blocks.
#define ZORNA_SHORT_TEXT_SIZES ->Arg(256)->Arg(1 << 10)->Arg(4 << 10)
BENCHMARK(BM_SjisSubstringView) ZORNA_SHORT_TEXT_SIZES;
const bool kShortAvx2Registered = [] {
  if (benchmark::internal::Benchmark* b = ZORNA_ON_AVX2(BM_SjisSubstringView))
    b ZORNA_SHORT_TEXT_SIZES;
  return true;
}();
BENCHMARK(BM_OnSse2<BM_SjisSubstringView>) ZORNA_SHORT_TEXT_SIZES;
BENCHMARK(BM_StdStringSubstr) ZORNA_SHORT_TEXT_SIZES;

// ---- Formatter against snprintf; both end in a std::string, as S_MOD needs ----

std::string Snprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Snprintf(const char* format, ...) {
  char buffer[256];
  va_list arguments;
  va_start(arguments, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  return std::string(buffer, n < 0 ? 0 : static_cast<size_t>(n));
}

void BM_ScriptFormatInt(benchmark::State& state) {
  int32_t value = 12345;
  for (auto _ : state) benchmark::DoNotOptimize(ScriptFormatInt("Score: %05d points", value++));
}
void BM_SnprintfInt(benchmark::State& state) {
  int32_t value = 12345;
  for (auto _ : state) benchmark::DoNotOptimize(Snprintf("Score: %05d points", value++));
}
void BM_ScriptFormatHex(benchmark::State& state) {
  int32_t value = 0x1234;
  for (auto _ : state) benchmark::DoNotOptimize(ScriptFormatInt("id=%#08x", value++));
}
void BM_SnprintfHex(benchmark::State& state) {
  int32_t value = 0x1234;
  for (auto _ : state) benchmark::DoNotOptimize(Snprintf("id=%#08x", value++));
}
void BM_ScriptFormatFloat(benchmark::State& state) {
  float value = 1.5f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ScriptFormatFloat("x = %.2f m", value));
    value += 0.25f;
  }
}
void BM_SnprintfFloat(benchmark::State& state) {
  float value = 1.5f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Snprintf("x = %.2f m", static_cast<double>(value)));
    value += 0.25f;
  }
}
void BM_ScriptFormatString(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ScriptFormatString("Name: %-12s|", "\x82\xa0\x82\xa2 hero"));
  }
}
void BM_SnprintfString(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Snprintf("Name: %-12s|", "\x82\xa0\x82\xa2 hero"));
}

BENCHMARK(BM_ScriptFormatInt);
BENCHMARK(BM_SnprintfInt);
BENCHMARK(BM_ScriptFormatHex);
BENCHMARK(BM_SnprintfHex);
BENCHMARK(BM_ScriptFormatFloat);
BENCHMARK(BM_SnprintfFloat);
BENCHMARK(BM_ScriptFormatString);
BENCHMARK(BM_SnprintfString);

}  // namespace
