# Read by ctest after the test lists that gtest_discover_tests makes. The tests that stop, start
# or restart the shared test PostgreSQL server (scripts/with-pg.sh) run alone: any other test
# that reaches the server meanwhile would find it gone, and two of them at once would stop and
# start it under each other.
set_tests_properties(
    PostgresConnection.AServerDownAtStartIsReachedOnceItIsBack
    PostgresConnection.ADroppedConnectionIsOpenedAgain
    PostgresConnection.AServerStoppedInTheMiddleOfAPrintEndsItAndTheNextOneWorks
    BatchOnPostgres.AServerGoneInTheMiddleOfAnInvoiceLeavesNoPartOfItInThePdf
    MainWindowErrors.TheServerGoingAwayNeverStopsTheWindow
    PROPERTIES RUN_SERIAL TRUE)

# Tests that count the jobs of a queue of the shared test print server see the jobs of any other
# test printing at the same time: this one prints, so it runs alone.
set_tests_properties(StartUp.LoadsOnlyTheLibrariesTheRunNeeds PROPERTIES RUN_SERIAL TRUE)
