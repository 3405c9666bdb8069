# Sanitizer builds. The whole tree (library, tests, fuzzers) is instrumented the
# same way; Qt and FFmpeg themselves are not, see tests/sanitizers/*.supp.
if(TESSERINE_SANITIZE)
  set(_flags -fsanitize=${TESSERINE_SANITIZE} -fno-omit-frame-pointer)
  if(TESSERINE_SANITIZE MATCHES "undefined")
    list(APPEND _flags -fno-sanitize-recover=undefined)
    # Qt's moc code calls slots through pointers of a base type.
    list(APPEND _flags -fno-sanitize=vptr)
  endif()
  add_compile_options(${_flags})
  add_link_options(-fsanitize=${TESSERINE_SANITIZE})
endif()
if(TESSERINE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
