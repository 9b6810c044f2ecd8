# The Debian -dev packages of the libraries Tarrowin builds against, in one place:
# scripts/install-dependencies.sh installs them for the machine's own architecture,
# scripts/make-arm64-sysroot.sh unpacks their arm64 builds for cross-compiling.
library_packages=(
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev libxtst-dev
    libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev
    libgtest-dev libbenchmark-dev libhwy-dev libexpat1-dev
    libsndfile1-dev
    liblilv-dev lv2-dev
)
