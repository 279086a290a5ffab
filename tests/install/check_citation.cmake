# Fails unless the citation file CITATION gives this release: version VERSION
# and date-released DATE, each exactly once.
file(STRINGS ${CITATION} versions REGEX "^version:")
file(STRINGS ${CITATION} dates REGEX "^date-released:")
if(NOT versions STREQUAL "version: ${VERSION}")
  message(FATAL_ERROR "${CITATION}: not one line \"version: ${VERSION}\": ${versions}")
endif()
if(NOT dates STREQUAL "date-released: ${DATE}")
  message(FATAL_ERROR "${CITATION}: not one line \"date-released: ${DATE}\": ${dates}")
endif()
