#pragma once
// How a program that reads long texts (a record line, a pushed conversation) keeps its memory
// from growing with every long text it has let go of.

namespace tolvan {

/// Has every allocation of a megabyte or more mapped on its own and given back when freed. glibc
/// raises that bound to the size of each such block freed, up to 32 MiB, and the blocks below it
/// come from heaps that keep what was freed: after a few long texts (a reply written again and
/// again) every later one stayed in memory as the one before it had left it. Called first thing
/// in main, before other threads start.
void mapLargeBlocksApart();

} // namespace tolvan
