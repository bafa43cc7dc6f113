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

# The tests that print on the throwaway print server's shared queues (scripts/with-cups.sh) count
# the jobs and files of a queue before and after their own: one at a time, so that another's
# job never lands between the counts.
set_tests_properties(
    StartUp.LoadsOnlyTheLibrariesTheRunNeeds
    Binary.PrintingWithoutAPrinterFailsClearly
    Binary.PrintsOneWholeJobNamedAfterTheInvoice
    Batch.PrintsEachInvoiceAsAJobOfItsOwnWithItsCopiesAndPages
    Preview.APrintGoesToThePrinterAsOneJobOrNotAtAll
    Preview.PrintTellsWhatItPrintsBeforeAndAfter
    Preview.APrinterWithoutLetterPrintsThePageWholeAndThePreviewSaysSo
    PROPERTIES RESOURCE_LOCK print_server_queues)
