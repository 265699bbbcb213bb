# The browser tests' tools (playwright-core, puppeteer-core, axe-core, and the page's packages)
# from the npm lockfile into DIR: npm ci when DIR's copy of the lockfile differs from SOURCE's.  The
# test
# downloads nothing: npm takes the packages from its cache (--offline), which `npm ci` in web/
# fills once (.ci/run does).
# cmake -DNPM=<npm> -DSOURCE=<folder of package.json> -DDIR=<folder> -P npm_ci.cmake
file(MAKE_DIRECTORY ${DIR})
set(lock ${SOURCE}/package-lock.json)
if(EXISTS ${DIR}/node_modules/.package-lock.json AND EXISTS ${DIR}/package-lock.json)
  file(SHA256 ${lock} wanted)
  file(SHA256 ${DIR}/package-lock.json installed)
  if(wanted STREQUAL installed)
    message(STATUS "npm packages of the browser test: up to date")
    return()
  endif()
endif()
file(COPY ${SOURCE}/package.json ${lock} DESTINATION ${DIR})
execute_process(COMMAND ${NPM} ci --offline --no-audit --no-fund --loglevel=error
                WORKING_DIRECTORY ${DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm ci --offline in ${DIR} failed (${result}): the browser test's packages "
                      "are not in npm's cache; fill it once with: (cd ${SOURCE} && npm ci)")
endif()
