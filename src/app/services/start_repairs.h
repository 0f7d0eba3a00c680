#pragma once

// What a start puts right in the stored records before anything reads them,
// for records that an earlier version of the program left.
namespace StartRepairs {

// The lines still kept by cancelled sales (a cancellation pulled by an
// earlier version kept them, so they counted as sold): removed. Returns
// how many went, -1 when a box could not be written.
int dropLinesOfCancelledSales();

// Two records of one product at one location (each made by a device that
// put the product there): the later ones are added into the first and
// removed, so that every reader sees the whole quantity. Returns how many
// records went, -1 when the box could not be written.
int mergeLocationStockDuplicates();

// Both, each logged.
void run();

} // namespace StartRepairs
