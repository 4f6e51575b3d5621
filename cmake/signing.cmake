# Signing of the Windows build.
#
# The distribution's key: the setup trusts the payload and ocr.ini beside it
# only when distribution.sig, made by tools/sign-distribution.sh with the
# private key, matches them. The setup holds the public key:
#   SETUP_DISTRIBUTION_PUBLIC_KEY  a PEM file with the vendor's ECDSA P-256
#                                  public key; empty: the build makes a key
#                                  pair of its own in <build>/signing/.
# Authenticode: setup.exe and the demo product's programs are signed as
# they are linked, with
#   SETUP_CODE_SIGNING_CERT, SETUP_CODE_SIGNING_KEY  the vendor's certificate
#                                  (PEM, with its chain) and its unencrypted
#                                  private key (PEM); empty: a test
#                                  certificate the build makes in <build>/signing/.
# Nothing here goes to the network.
set(SETUP_DISTRIBUTION_PUBLIC_KEY "" CACHE FILEPATH
    "PEM file of the ECDSA P-256 public key the setup checks distribution.sig with (empty: a demo key pair in the build tree)")
set(SETUP_CODE_SIGNING_CERT "" CACHE FILEPATH "PEM code-signing certificate for Authenticode (empty: a test certificate)")
set(SETUP_CODE_SIGNING_KEY "" CACHE FILEPATH "PEM private key of SETUP_CODE_SIGNING_CERT")

find_program(ZX_OPENSSL openssl)
find_program(ZX_OSSLSIGNCODE osslsigncode)
if(NOT ZX_OPENSSL OR NOT ZX_OSSLSIGNCODE)
  message(STATUS "Installing openssl and osslsigncode")
  execute_process(COMMAND env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq openssl osslsigncode
                  OUTPUT_QUIET ERROR_QUIET)
  unset(ZX_OPENSSL CACHE)
  unset(ZX_OSSLSIGNCODE CACHE)
  find_program(ZX_OPENSSL openssl)
  find_program(ZX_OSSLSIGNCODE osslsigncode)
  if(NOT ZX_OPENSSL OR NOT ZX_OSSLSIGNCODE)
    message(FATAL_ERROR "openssl and osslsigncode are needed to sign the Windows build (Debian packages openssl, osslsigncode)")
  endif()
endif()

set(_signing ${CMAKE_BINARY_DIR}/signing)
file(MAKE_DIRECTORY ${_signing})

function(_zx_openssl)
  execute_process(COMMAND ${ZX_OPENSSL} ${ARGN} RESULT_VARIABLE _status OUTPUT_QUIET ERROR_VARIABLE _error)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN}: ${_error}")
  endif()
endfunction()

# ---- the distribution's key
if(SETUP_DISTRIBUTION_PUBLIC_KEY)
  set(_public ${SETUP_DISTRIBUTION_PUBLIC_KEY})
else()
  # The demo key pair: made once per build tree, never part of the sources.
  if(NOT EXISTS ${_signing}/distribution-key.pem)
    execute_process(COMMAND sh -c "umask 077 && '${ZX_OPENSSL}' genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out '${_signing}/distribution-key.pem'"
                    RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "the demo distribution key could not be made")
    endif()
  endif()
  _zx_openssl(pkey -in ${_signing}/distribution-key.pem -pubout -out ${_signing}/distribution-public.pem)
  set(_public ${_signing}/distribution-public.pem)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_public})
_zx_openssl(pkey -pubin -in ${_public} -outform DER -out ${_signing}/distribution-public.der)
file(READ ${_signing}/distribution-public.der _der HEX)
# SubjectPublicKeyInfo of an uncompressed point on P-256: a fixed header,
# then 04, X and Y.
set(_p256_header "3059301306072a8648ce3d020106082a8648ce3d03010703420004")
string(LENGTH "${_der}" _der_length)
string(SUBSTRING "${_der}" 0 54 _der_header)
if(NOT _der_length EQUAL 182 OR NOT _der_header STREQUAL _p256_header)
  message(FATAL_ERROR "${_public} is no ECDSA P-256 public key")
endif()
string(SUBSTRING "${_der}" 54 128 _point)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " DISTRIBUTION_PUBLIC_KEY_BYTES "${_point}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/distribution_key.h.in ${CMAKE_BINARY_DIR}/generated-signing/distribution_key.h @ONLY)
# What the tools read from the build tree.
set(ZX_DISTRIBUTION_PUBLIC_KEY_FILE ${_public} CACHE INTERNAL "")

# ---- Authenticode
if(SETUP_CODE_SIGNING_CERT OR SETUP_CODE_SIGNING_KEY)
  if(NOT EXISTS "${SETUP_CODE_SIGNING_CERT}" OR NOT EXISTS "${SETUP_CODE_SIGNING_KEY}")
    message(FATAL_ERROR "SETUP_CODE_SIGNING_CERT and SETUP_CODE_SIGNING_KEY name the certificate and its key, both")
  endif()
  set(_cert ${SETUP_CODE_SIGNING_CERT})
  set(_cert_key ${SETUP_CODE_SIGNING_KEY})
else()
  set(_cert ${_signing}/code-signing.crt)
  set(_cert_key ${_signing}/code-signing.key)
  if(NOT EXISTS ${_cert} OR NOT EXISTS ${_cert_key})
    execute_process(COMMAND sh -c "umask 077 && '${ZX_OPENSSL}' req -x509 -newkey rsa:3072 -nodes -sha256 -days 3650 -subj '/CN=Tolvane OCR test code signing' -addext 'keyUsage=critical,digitalSignature' -addext 'extendedKeyUsage=codeSigning' -keyout '${_cert_key}' -out '${_cert}'"
                    RESULT_VARIABLE _status OUTPUT_QUIET ERROR_QUIET)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "the test code-signing certificate could not be made")
    endif()
  endif()
endif()
set(ZX_CODE_SIGNING_CERT_FILE ${_cert} CACHE INTERNAL "")
set(ZX_CODE_SIGNING_KEY_FILE ${_cert_key} CACHE INTERNAL "")

# Signs a program of the build as it is linked.
function(zx_sign_program target description)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND bash ${CMAKE_SOURCE_DIR}/tools/authenticode-sign.sh ${ZX_CODE_SIGNING_CERT_FILE}
            ${ZX_CODE_SIGNING_KEY_FILE} "${description}" $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
