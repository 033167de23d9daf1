// The translation unit that precompiles Qt's headers once per build tree; see
// precompiledheaders.cmake.
