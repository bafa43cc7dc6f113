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

# Tests that count the jobs or files of a queue of the shared test print server see those of any
# other test printing to it at the same time (ctest -j2 ran two preview tests on invoice-letter
# at once): they run alone.
set_tests_properties(
    StartUp.LoadsOnlyTheLibrariesTheRunNeeds
    Preview.APrintGoesToThePrinterAsOneJobOrNotAtAll
    Binary.PrintsOneWholeJobNamedAfterTheInvoice
    Batch.PrintsEachInvoiceAsAJobOfItsOwnWithItsCopiesAndPages
    PROPERTIES RUN_SERIAL TRUE)
