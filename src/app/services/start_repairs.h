#pragma once

class RecordStore;

// What a start puts right in the stored records before anything reads them,
// for records that an earlier version of the program left.
namespace StartRepairs {

// Before the boxes open: the sales' cancellation field is indexed by the
// opening of a large sales box and kept in its sidecar, so that a start
// whose sales box matches its sidecar finds the cancelled sales without
// reading each sale.
void indexOnOpen(RecordStore &store);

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
