// The holder of the test executables' shared precompiled header (see
// sorvant_test_pch in sorvant.cmake); it has no code of its own.
