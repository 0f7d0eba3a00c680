# The Debian package of scripts/package. Its dependencies come from the
# libraries the program and its library link; the fonts are read by path
# when a PDF is drawn, and Qt's French texts (qtbase_fr.qm) when the program
# starts, which no library link shows.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tevo)
set(CPACK_PACKAGE_VENDOR Tevo)
set(CPACK_PACKAGE_CONTACT "Tevo <contact@tevo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Caisse et gestion de boutique, hors connexion d'abord")
set(CPACK_PACKAGE_DESCRIPTION
  "Tevo encaisse les ventes d'une boutique, d'une pharmacie ou d'un restaurant en francs CFA et tient le stock, les clients, les crédits et la caisse, même sans connexion.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, qt6-translations-l10n")
# Emoji in the PDFs (without it they are left out, and the log says so).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-symbola")
set(CPACK_STRIP_FILES ON)
include(CPack)
