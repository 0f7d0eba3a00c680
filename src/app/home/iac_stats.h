#pragma once

// The payer-scheme figures of a pharmacy. Until the conventions area
// computes them, nothing is covered and nothing is owed.
class IacStats
{
public:
    IacStats() = delete;
    // What the payers cover of the sales of a dashboard period.
    static long long priseEnChargeForPeriod(int period)
    {
        (void)period;
        return 0;
    }
    // What the payers still owe, over all conventions.
    static long long totalSoldeAllConventions() { return 0; }
};
