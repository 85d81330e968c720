# The two-machine tests run three processes on the real clock: they run
# alone, so that a loaded machine does not starve their B channels. Their
# label real-clock lets a run take them apart from the others.
foreach(test IN LISTS platform_host_tests_TESTS)
  if(test MATCHES "TwoMachines")
    set_tests_properties("${test}" PROPERTIES RUN_SERIAL TRUE LABELS "platform/host;real-clock")
  endif()
endforeach()
