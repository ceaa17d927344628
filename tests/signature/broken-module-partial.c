/* A shared library that exports only the first function of a PKCS #11 module. */
__attribute__((visibility("default"))) unsigned long C_Initialize(void* args) {
    (void)args;
    return 0;
}
