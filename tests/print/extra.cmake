# The sheet thumbnails on the OpenGL back end: a suite of its own (print_gl_tests, sources in gl/).
valtiro_gl_suite(print_gl_tests LIBS print)
