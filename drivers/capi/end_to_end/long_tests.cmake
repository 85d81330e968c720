# Tests that run minutes of line time, every octet of it simulated on both B
# channels, get longer than the folder's 120 s: the X.25 timer tests wait
# out 180 to 200 s, and the modem tests move up to 64 KB at 2,400 bit/s.
foreach(test IN LISTS capi_end_to_end_tests_TESTS)
  if(test MATCHES "PlayedDteTimers|EndToEndModem")
    set_tests_properties("${test}" PROPERTIES TIMEOUT 600)
  endif()
endforeach()
# The two-machine tests run three processes on the real clock: they run
# alone, so that a loaded machine does not starve their B channels. Their
# label real-clock lets a run take them apart from the others.
foreach(test IN LISTS capi_end_to_end_tests_TESTS)
  if(test MATCHES "TwoMachines")
    set_tests_properties("${test}" PROPERTIES RUN_SERIAL TRUE LABELS "drivers/capi/end_to_end;real-clock")
  endif()
endforeach()
