-- Tables of the service core.
DO 0;
