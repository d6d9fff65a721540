// Elias-Fano codec: the functions behind the three registered routines.
#ifndef QORVEX_CODEC_H
#define QORVEX_CODEC_H

#include <Rcpp.h>
#include <vector>

std::vector<bool> int2bin(int x);
Rcpp::List eliasFanoCoding(Rcpp::List x, Rcpp::NumericVector l);
Rcpp::NumericVector eliasFanoDecoding(Rcpp::LogicalVector H, Rcpp::LogicalVector L, int l);

#endif
